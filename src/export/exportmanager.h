#pragma once

#include "export/assetexportjob.h"
#include "export/exportjobexporting.h"
#include "export/exportqueuecoordinator.h"
#include "export/exportrecordstores.h"
#include "export/exportrunactivity.h"
#include "export/importcoordinating.h"
#include "model/assetdescriptor.h"
#include "model/autosyncfailurecategory.h"
#include "model/exportcancelreason.h"
#include "model/exportprogressstate.h"
#include "model/exportrunfailuredetail.h"
#include "model/exportrunresult.h"
#include "model/exportrunstate.h"
#include "model/exportrunsummary.h"
#include "model/exportsettingssnapshot.h"
#include "model/exportstorescope.h"
#include "model/exportvariantreason.h"
#include "model/libraryselection.h"
#include "model/photocollectiondescriptor.h"
#include "model/photofetchscope.h"
#include "model/resourcedescriptor.h"
#include "model/timelineselectionbuckets.h"
#include "persistence/completedfilecheck.h"
#include "pipeline/variantexporter.h"
#include "pipeline/variantnameplanner.h"
#include "platform/async/clock.h"
#include "platform/async/continuation.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"
#include "platform/core/logger.h"
#include "platform/core/observablevaluebridge.h"
#include "records/exportvariantqueries.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lv {

class AssetResourceWriter;
class DestinationIOExecuting;
class ExportDestination;
class FileSystemService;
class MediaRenderer;
class LibraryAssetReading;
class AssetCacheControlling;
class PhotoLibraryService;
class RecordStoreRouter;
class StagingJournal;
class UserDefaults;
class VideoExportExecutor;

// The hub of export orchestration: the export settings, the state mirrored from
// the month queue and the backup import, the run activity, the preparations of
// the start operations, the end of a run and every stop. Main thread.
class ExportManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(lv::ExportVersionSelection versionSelection READ versionSelection WRITE setVersionSelection NOTIFY
                   versionSelectionChanged)
    Q_PROPERTY(bool convertHEICToJPEG READ convertHEICToJPEG WRITE setConvertHEICToJPEG NOTIFY convertHEICToJPEGChanged)
    Q_PROPERTY(bool livePhotosPairedExport READ livePhotosPairedExport WRITE setLivePhotosPairedExport NOTIFY
                   livePhotosPairedExportChanged)
    Q_PROPERTY(lv::ExportVideoLayout videoLayout READ videoLayout WRITE setVideoLayout NOTIFY videoLayoutChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(qint64 queueCount READ queueCount NOTIFY queueCountChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
    Q_PROPERTY(bool previousBackupMissing READ previousBackupMissing NOTIFY previousBackupMissingChanged)
    Q_PROPERTY(bool isPreparingExport READ isPreparingExport NOTIFY isPreparingExportChanged)

public:
    static constexpr auto kVersionSelectionKey = "exportVersionSelection";
    static constexpr auto kConvertHEICToJPEGKey = "exportConvertHEICToJPEG";
    static constexpr auto kLivePhotosPairedExportKey = "livePhotosPairedExport";
    static constexpr auto kVideoLayoutKey = "exportVideoLayout";
    static constexpr auto kWatchdogEnabledKey = "exportWatchdogEnabled";
    static constexpr auto kWatchdogArgument = "--export-watchdog";
    static constexpr auto kDestinationUnreachableMessage
        = "Export stopped: the destination can't be reached. Check that the drive or network share is connected "
          "and the folder still exists, then start a new export.";
    static constexpr auto kSaveFailureMessage
        = "Export stopped because progress could not be saved. Resolve the export history alert before retrying.";

    // Whether Auto Export may retry a missing version now; installed by Auto Export
    // and asked only during automatic runs, by the planners and the per-asset job.
    using AutoSyncEligibilityCheck
        = std::function<bool(const QString& assetId, const ExportPlacement& placement, ExportVariant variant, Date now)>;

    // What the per-asset export runs over; the manager builds its variant exporter from them.
    // The record stores and the library come from Services.
    struct JobServices {
        std::shared_ptr<AssetResourceWriter> resourceWriter;
        std::shared_ptr<const FileSystemService> fileSystem;
        std::shared_ptr<DestinationIOExecuting> destinationIO;
        // One per process, in the state folder.
        std::shared_ptr<StagingJournal> stagingJournal;
        // Absent: a PhotoLibraryServiceReader over Services::photoLibrary.
        std::shared_ptr<LibraryAssetReading> photoReader = nullptr;
        // Absent: a ProductionMediaRenderer over videoExports whose activity shows in the progress.
        std::shared_ptr<MediaRenderer> mediaRenderer = nullptr;
        std::shared_ptr<VideoExportExecutor> videoExports = nullptr;
    };

    // What the manager is built over; the composition root supplies the production parts.
    struct Services {
        ExportDestination& destination;
        ExportRecordStores& records;
        // Runs each job in place of the manager's own per-asset export (tests of the runner).
        ExportJobExporting* jobExporter;
        UserDefaults& userDefaults;
        ImportCoordinating::Factory makeImportCoordinator;
        ExportQueueCoordinator::RunDiagnostics queueDiagnostics;
        // Absent: a SystemExportRunActivity.
        std::shared_ptr<ExportRunActivity> runActivity = nullptr;
        // Absent: one keyed by the launch arguments' session, when they name one.
        std::shared_ptr<ExportMeasurements> measurements = nullptr;
        std::shared_ptr<Clock> clock = nullptr;
        QStringList launchArguments = QCoreApplication::arguments();
        // Required unless jobExporter is given; needs the two below.
        std::optional<JobServices> job = std::nullopt;
        // The stores behind `records` and the library the scans and jobs read; both
        // outlive the manager. Absent where no run is ever planned (lifecycle tests).
        RecordStoreRouter* recordStoreRouter = nullptr;
        PhotoLibraryService* photoLibrary = nullptr;

        // ---- Start operations ----
        // Dropped between the items of a bulk start; absent: nothing to drop.
        AssetCacheControlling* assetCacheControl = nullptr;
    };

    // Counters of the manual run in progress; every writer checks the generation first.
    struct ManualRunFeedback {
        qint64 missingFileCount = 0;
        qint64 generation = 0;
        qint64 completedCount = 0;
        qint64 failedCount = 0;
        qint64 failureSignals = 0;
        std::optional<QString> failureMessage;
    };

    // Counters of the automatic run in progress and the continuation its caller awaits.
    struct ActiveRunBookkeeping {
        qint64 totalJobsEnqueuedAtStart = 0;
        qint64 totalJobsCompletedAtStart = 0;
        Continuation<ExportRunSummary> continuation;
        qint64 failedCount = 0;
        QList<ExportRunFailureDetail> failures;
        qint64 skippedCount = 0;
        bool incompleteScan = false;
    };

    explicit ExportManager(Services services, QObject* parent = nullptr);
    ~ExportManager() override;

    ExportVersionSelection versionSelection() const { return m_versionSelection.value(); }
    bool convertHEICToJPEG() const { return m_convertHEICToJPEG.value(); }
    bool livePhotosPairedExport() const { return m_livePhotosPairedExport.value(); }
    ExportVideoLayout videoLayout() const { return m_videoLayout; }
    // Each setter persists and clears the empty-run notice, also for an equal value.
    void setVersionSelection(ExportVersionSelection selection);
    void setConvertHEICToJPEG(bool convert);
    void setLivePhotosPairedExport(bool paired);
    void setVideoLayout(ExportVideoLayout layout);
    bool includesOriginals() const { return versionSelection() == ExportVersionSelection::editedWithOriginals; }
    ExportSettingsSnapshot settingsSnapshot(std::optional<ExportVersionSelection> selection = std::nullopt) const;
    bool isWatchdogEnabled() const { return m_watchdogEnabled; }

    bool isRunning() const { return m_isRunning.value(); }
    qint64 queueCount() const { return m_queueCount.value(); }
    bool isPaused() const { return m_isPaused; }
    const std::optional<ExportPauseReason>& pauseReason() const { return m_pauseReason; }
    bool isImporting() const { return m_isImporting.value(); }
    const std::optional<ImportCoordinating::Stage>& importStage() const { return m_importStage; }
    const std::optional<ImportCoordinating::Failure>& importFailure() const { return m_importFailure; }
    bool previousBackupMissing() const { return m_previousBackupMissing.value(); }
    const std::optional<ImportReport>& importResult() const { return m_importResult; }
    void setImportResult(const std::optional<ImportReport>& report);
    const std::optional<QUuid>& importSheetRequest() const { return m_importSheetRequest; }
    void setImportSheetRequest(const std::optional<QUuid>& request);
    const std::optional<ExportRunContext>& activeRunContext() const { return m_activeRunContext.value(); }
    bool isPreparingExport() const { return m_isPreparingExport.value(); }

    bool hasExportWork() const { return isRunning() || queueCount() >= 1 || isPreparingExport(); }
    bool isExportInProgress() const { return hasExportWork(); }
    bool isExportRunningOutsideImport() const { return (isRunning() || queueCount() >= 1) && !isImporting(); }
    bool isAutoSyncRunActive() const;

    // Which run is active for a context and the queue's and preparation's state.
    static ExportRunState runState(const std::optional<ExportRunContext>& context, bool isRunning, qint64 queueCount,
                                   bool isPreparingExport);
    // Current value first, then every change.
    BridgePublisher<ExportRunState> runStatePublisher() const { return m_runState.publisher(); }
    // True while an import runs or a previous-backup decision is pending.
    BridgePublisher<bool> exportBlockedPublisher() const { return m_exportBlocked.publisher(); }
    // Current value first, then every write, equal ones too.
    BridgePublisher<ExportVersionSelection> versionSelectionPublisher() const { return m_versionSelection.publisher(); }
    BridgePublisher<bool> convertHEICToJPEGPublisher() const { return m_convertHEICToJPEG.publisher(); }

    ExportProgressState& progressState() { return *m_progressState; }
    ExportQueueCoordinator& queueCoordinator() { return *m_queue; }
    ImportCoordinating& importCoordinator() { return *m_importCoordinator; }
    const std::optional<QString>& currentJobAssetId() const { return m_currentJobAssetId; }
    const std::optional<ExportVariant>& currentJobVariant() const { return m_currentJobVariant; }
    // The variant exporter reports the version it writes.
    void setCurrentJobVariant(std::optional<ExportVariant> variant) { m_currentJobVariant = std::move(variant); }
    bool holdsRunActivity() const { return m_holdsRunActivity; }
    qsizetype preparationCount() const { return m_preparationTasks.size(); }
    // The context and the bookkeeping of an automatic run, set together; finishActiveRun
    // clears both and resumes the continuation once.
    void beginActiveRun(const ExportRunContext& context, Continuation<ExportRunSummary> continuation);
    ActiveRunBookkeeping* activeRunBookkeeping()
    {
        return m_activeRunBookkeeping ? &*m_activeRunBookkeeping : nullptr;
    }
    const std::optional<ManualRunFeedback>& manualRunFeedback() const { return m_manualRunFeedback; }
    // The manual start creates the feedback; the failure recording counts into it.
    void setManualRunFeedback(std::optional<ManualRunFeedback> feedback) { m_manualRunFeedback = std::move(feedback); }
    ManualRunFeedback* manualRunFeedbackFor(qint64 generation);
    void setEmptyRunMessageTask(TaskHandle<void> task) { m_emptyRunMessageTask = std::move(task); }

    // Progress batches: the presentation is published once when the outermost ends.
    void beginProgressUpdate();
    void endProgressUpdate();

    void beginRunActivity();
    void endRunActivity();
    void endRunActivityIfIdle();
    // The operation scans and enqueues and answers whether the scan was incomplete.
    TaskHandle<void> startPreparation(qint64 generation, std::function<Task<bool>()> operation);
    void finishActiveRun(ExportRunResult result, std::optional<ExportCancelReason> cancelReason = std::nullopt,
                         std::optional<std::pair<qint64, qint64>> counts = std::nullopt,
                         std::optional<AutoSyncFailureCategory> stoppedBy = std::nullopt);
    void publishManualRunSummary(qint64 generation);
    // Any thread.
    void updateRenderActivity(std::optional<RenderActivity> activity);

    void cancelCurrentExportAndClearQueue();
    void destinationDidChange();
    void destinationBecameUnavailable();
    void supersedeAutoRunForManualExport();
    void cancelAutomaticRun();
    void stopRun(AutoSyncFailureCategory category);
    static QString stopMessage(AutoSyncFailureCategory category);

    // The import sheet's message after starting over with the selected folder; the
    // outcome is the destination's: false identity changed, true unchanged, none not applied.
    std::optional<QString> folderSelectionMessage(std::optional<bool> identityUnchanged);

    void setAutoSyncEligibilityCheck(AutoSyncEligibilityCheck check) { m_autoSyncEligibilityCheck = std::move(check); }

    // ---- The per-asset export job and the variant exporter's host ----
    void setFinalCommitWaitObserver(std::function<void()> observer) { m_finalCommitWaitObserver = std::move(observer); }
    VariantExporter* variantExporter() { return m_variantExporter.get(); }
    // Writes the asset's versions into the job's placement; the signal when the run must stop.
    Task<std::optional<ExportFailureSignal>> exportJob(ExportJob job, qint64 generation);
    bool isVariantEligible(const QString& assetId, const ExportPlacement& placement, ExportVariant variant) const;
    // Counts the failure into the run of the current generation and records the version failed.
    Task<ExportFailureSignal> recordVariantFailure(QString assetId, ExportPlacement placement, ExportVariant variant,
                                                   std::exception_ptr error, Date failedAt);
    // A lost library authorization ends the run as failed; true when it did.
    bool stopRunIfPhotosAccessRevoked(const std::exception& error);
    // Refused with CancellationError once the queue has moved past the generation.
    void commitVariantRecord(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                             ExportVariant variant, const std::optional<QString>& lastError,
                             const std::optional<ExportVariantReason>& reason, Date date);
    // ---- end of the per-asset export job ----

    // The month queue's side.
    Task<void> runJob(ExportJob job, qint64 generation);
    void pauseReasonDidChange(std::optional<ExportPauseReason> reason);
    void jobDidStart(const ExportJob& job);
    void queueDidStopProcessing();
    void queueDidDrain();

    // ---- Job planning (exportmanagerplanning.cpp) ----
    // Plans one chunk of a scope's assets; captures placement, settings and the skipped count.
    using JobPlanner = std::function<QList<ExportJob>(const QList<AssetDescriptor>& assets)>;
    static constexpr qint64 kPlanningBatchSize = 200;

    // One job per asset that still has a wanted version to export, in asset order;
    // assets held back by the retry gate add one each to skipped.
    QList<ExportJob> planTimelineJobs(const QList<AssetDescriptor>& assets, const ExportPlacement& placement,
                                      const ExportSettingsSnapshot& settings, qint64& skipped) const;
    // Each job's placement is the asset's month of that year; undated assets get none.
    QList<ExportJob> planTimelineYearJobs(const QList<AssetDescriptor>& assets, int year,
                                          const ExportSettingsSnapshot& settings, qint64& skipped) const;
    QList<ExportJob> planCollectionJobs(const QList<AssetDescriptor>& assets, const ExportPlacement& placement,
                                        const ExportSettingsSnapshot& settings, qint64& skipped) const;
    // Every job of the scope, planned in chunks with a yield of the main thread after
    // each; CancellationError once the task is cancelled or the generation moved on.
    // Nothing is enqueued here.
    Task<QList<ExportJob>> planJobsInBatches(PhotoFetchScope query, qint64 generation, JobPlanner planner);
    // skipped outlives the call.
    Task<QList<ExportJob>> planTimelineYearInBatches(int year, qint64 generation, ExportSettingsSnapshot settings,
                                                     qint64& skipped);
    // Records a collection placement in the collection history inside the store's
    // admission; CancellationError before anything is written when the run is stale.
    Task<void> registerCollectionPlacement(ExportPlacement placement, qint64 generation);

    // ---- Recorded-file preflight (exportmanagerpreflight.cpp) ----
    // The check of the recorded files of one scope below the destination root; none when nothing is done.
    using MakeCompletedFileCheck = std::function<Task<std::optional<CompletedFileCheck>>(QString root)>;
    // Counts recorded files gone from the destination into the manual run's feedback.
    // Returns normally to let the scan go on (also when the check could not run, which
    // is logged); throws CancellationError to end it: cancelled, stale, another folder
    // selected, or the destination unreachable, in which case the run was stopped.
    // Automatic runs are not checked.
    Task<void> checkRecordedFiles(qint64 generation, std::optional<int> year, std::optional<int> month);
    Task<void> checkRecordedCollectionFiles(qint64 generation, MakeCompletedFileCheck makeCheck);
    // The check of one collection placement's done files.
    MakeCompletedFileCheck collectionFileCheck(const QString& placementId) const;

    // ---- Start operations, bulk starts and automatic runs ----
    // (exportmanagerstarts.cpp, exportmanagerbulkstarts.cpp, exportmanagerautomatic.cpp)

    // What one scope scan did; a cancelled or failed scan throws instead.
    struct ScanOutcome {
        enum class Kind { enqueued, nothingEnqueued, photosAccessMissing };
        Kind kind = Kind::nothingEnqueued;
        // At least 1 for enqueued, else 0.
        qint64 count = 0;

        static ScanOutcome enqueued(qint64 count) { return {Kind::enqueued, count}; }
        static ScanOutcome nothingEnqueued() { return {Kind::nothingEnqueued, 0}; }
        static ScanOutcome photosAccessMissing() { return {Kind::photosAccessMissing, 0}; }
        friend bool operator==(const ScanOutcome&, const ScanOutcome&) = default;
    };

    // The collections a collection bulk start exports; only the fields of its kind are set.
    struct CollectionExportRequest {
        enum class Kind { selection, folder, albums, favoritesAndAllAlbums, allAlbums, allSharedAlbums };
        Kind kind = Kind::allAlbums;
        QSet<LibrarySelection> selection;
        QString collectionId;
        QStringList albumIds;
        // Shown when the request yields no item, and when its items were all exported.
        QString noItemsMessage;
        QString allExportedMessage;
    };

    // The start guard: logs why and answers false when the request is to be dropped.
    bool canStartExport(ExportStoreScope scope, const QString& caller);
    // The settings snapshot and the queue generation the new jobs belong to.
    std::pair<ExportSettingsSnapshot, qint64> beginManualRun(std::optional<ExportVersionSelection> selection);
    void resumeExportQueue();
    qint64 queuedJobCount(int year, int month);

    void startExportYear(int year);
    void startExportMonth(int year, int month);
    void startExportFavorites(std::optional<ExportVersionSelection> selection = std::nullopt);
    void startExportAlbum(const QString& collectionId);
    void startExportSharedAlbum(const QString& collectionId);

    // Absent when the start was refused.
    std::optional<TaskHandle<void>> startExportAll(std::optional<ExportVersionSelection> selection = std::nullopt);
    void startExportTimelineSelection(const TimelineSelectionBuckets& buckets,
                                      std::optional<ExportVersionSelection> selection = std::nullopt);
    void startExportFolder(const QString& collectionId);
    void startExportAllAlbums(std::optional<ExportVersionSelection> selection = std::nullopt);
    void startExportAllSharedAlbums(std::optional<ExportVersionSelection> selection = std::nullopt);
    void startExportAlbums(const QStringList& collectionIds);
    void startExportCollectionsSelection(const QSet<LibrarySelection>& selection);
    void startExportCollectionsSelection();

    Task<ScanOutcome> scanMonth(int year, int month, ExportSettingsSnapshot settings, qint64 generation);
    Task<ScanOutcome> scanYear(int year, ExportSettingsSnapshot settings, qint64 generation, bool preflight);
    Task<ScanOutcome> scanCollection(LibrarySelection item, ExportSettingsSnapshot settings, qint64 generation);

    // Shown for 6 s on the manager's clock; background runs show none.
    void showEmptyRunMessage(const QString& message);
    void reportEnqueueFailure(const QString& message, const QString& kind, const std::exception& error);
    // The first message of the current manual run wins.
    void recordManualFailure(const QString& message);

    // One automatic run of a full scope; answers its summary once the run has ended.
    Task<ExportRunSummary> runExport(ExportRunContext context);
    void beginAutomaticRun(const ExportRunContext& context, Continuation<ExportRunSummary> continuation);
    // Whether a preparation was started for the context's scope.
    bool startAutomaticScope(const ExportRunContext& context);

private:
    struct ScopeScan;
    struct BulkExportTotals {
        qint64 totalEnqueued = 0;
        bool sawUnauthorized = false;
    };
    struct BulkResult {
        BulkExportTotals totals;
        std::optional<QString> message;
    };
    struct BulkScan;
    // One item of a bulk start: a year, month or collection scan with its arguments.
    using ItemScan = std::function<Task<ScanOutcome>(ExportManager&)>;

    void beginFreshManualRun();
    void startScopeScan(ScopeScan scan);
    static Task<bool> runScopeScan(ScopeScan scan);
    // The opening of every scope scan: CancellationError when stale; photosAccessMissing
    // when access is gone.
    Task<std::optional<ScanOutcome>> openScan(qint64 generation);
    // The closing: counts the skipped assets into an automatic run and enqueues;
    // beforeEnqueue runs only when there is a job.
    Task<ScanOutcome> closeScan(QList<ExportJob> jobs, qint64 skipped, qint64 generation,
                                std::function<Task<void>()> beforeEnqueue = {});
    ExportPlacement monthPlacement(int year, int month) const;
    // CancellationError when the run went stale during the load.
    Task<QList<PhotoCollectionDescriptor>> loadCollectionTree(qint64 generation);

    bool canStartBulkExport(ExportStoreScope scope, const QString& caller);
    TaskHandle<void> startBulkScan(BulkScan scan);
    static Task<bool> runBulkScan(BulkScan scan);
    Task<BulkResult> scanItems(QList<ItemScan> items, qint64 generation, QString message);
    Task<BulkResult> scanAllYears(ExportSettingsSnapshot settings, qint64 generation);
    Task<BulkResult> scanTimelineSelection(TimelineSelectionBuckets buckets, ExportSettingsSnapshot settings,
                                           qint64 generation);
    Task<BulkResult> scanCollectionRequest(CollectionExportRequest request, ExportSettingsSnapshot settings,
                                           qint64 generation);
    // Absent when a folder request's folder is no longer in the tree.
    Task<std::optional<QList<LibrarySelection>>> collectionItems(CollectionExportRequest request, qint64 generation);
    void startCollectionRequest(CollectionExportRequest request, const QString& caller,
                                std::optional<ExportVersionSelection> selection, const QString& partialFailure);

    AssetCacheControlling* m_assetCacheControl = nullptr;
    // ---- end of start operations ----

signals:
    void versionSelectionChanged();
    void convertHEICToJPEGChanged();
    void livePhotosPairedExportChanged();
    void videoLayoutChanged();
    void isRunningChanged();
    void queueCountChanged();
    void isPausedChanged();
    void pauseReasonChanged();
    void isImportingChanged();
    void importStageChanged();
    void importFailureChanged();
    void previousBackupMissingChanged();
    void importResultChanged();
    void importSheetRequestChanged();
    void activeRunContextChanged();
    void isPreparingExportChanged();
    // Every finished automatic run's summary.
    void runCompleted(const lv::ExportRunSummary& summary);

private:
    class QueueHost;
    class ImportHost;
    class ExporterHost;
    // One progress batch for the scope of an operation.
    class ProgressBatch {
    public:
        explicit ProgressBatch(ExportManager& manager)
            : m_manager(manager)
        {
            m_manager.beginProgressUpdate();
        }
        ~ProgressBatch() { m_manager.endProgressUpdate(); }
        ProgressBatch(const ProgressBatch&) = delete;
        ProgressBatch& operator=(const ProgressBatch&) = delete;

    private:
        ExportManager& m_manager;
    };
    struct Preparation {
        qint64 generation = 0;
        TaskHandle<void> task;
    };

    static Task<void> runPreparation(QPointer<ExportManager> self, QUuid id, qint64 generation,
                                     std::function<Task<bool>()> operation);
    void endPreparation(const QUuid& id, qint64 generation, bool scanIncomplete);
    bool isCurrent(qint64 generation) const { return m_queue->generation() == generation; }
    bool isManualSummaryDue(qint64 generation) const;
    Task<void> saveAndExport(const ExportJob& job, qint64 generation);
    void stopForSignal(const ExportFailureSignal& signal);
    void stopForSaveFailure(qint64 generation, const std::exception& error);
    void accountJob(qint64 generation, qint64 failureSignalsBefore);
    void setActivePlacement(const std::optional<QString>& placementId);

    // ---- The per-asset export job ----
    struct VariantOutcome {
        bool endsJob = false;
        std::optional<ExportFailureSignal> signal;
    };
    void buildVariantExporter(JobServices& job, std::shared_ptr<MediaRenderer> renderer);
    Task<void> awaitFinalCommit(qint64 generation);
    Task<void> ensureRunIsCurrent(qint64 generation) const;
    Task<void> ensureJobIsCurrent(const AssetExportJob& frame) const;
    Task<std::optional<ExportFailureSignal>> runAssetJob(AssetExportJob& frame);
    bool chooseVariants(AssetExportJob& frame);
    Task<void> prepareFolder(AssetExportJob& frame);
    std::optional<VariantNamePlanner::GroupStemQuery> groupStemQuery(const AssetExportJob& frame) const;
    VariantExporter::Request variantRequest(const AssetExportJob& frame, ExportVariant variant) const;
    Task<std::optional<ExportFailureSignal>> exportVariants(AssetExportJob& frame);
    Task<VariantOutcome> handleVariantFailure(AssetExportJob& frame, ExportVariant variant, std::exception_ptr failure);
    Task<std::optional<ExportFailureSignal>> handleJobFailure(AssetExportJob& frame, std::exception_ptr failure);
    Task<std::optional<ExportFailureSignal>> endOfVariantLoop(AssetExportJob& frame);
    Task<void> handleMissingAsset(AssetExportJob& frame, Date failedAt);
    Task<std::optional<ExportFailureSignal>> exportEditedFallback(AssetExportJob& frame);
    Task<QString> writeFallbackOriginal(AssetExportJob& frame, ResourceDescriptor source);
    Task<std::optional<ExportFailureSignal>> handleFallbackFailure(AssetExportJob& frame, std::exception_ptr failure);
    void endRootAccess(AssetExportJob& frame);
    void countFailure(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                      ExportVariant variant, const ExportFailureSignal& signal, Date failedAt);
    Task<void> writeFailedRecord(qint64 generation, QString assetId, ExportPlacement placement,
                                 ExportVariant variant, QString lastError, std::optional<ExportVariantReason> reason,
                                 Date failedAt);
    bool stopRunIfPhotosAccessWithdrawn();
    // ---- end of the per-asset export job ----

    void readSettings();
    void persist(const char* key, const QVariant& value);
    void clearEmptyRunMessage();
    void subscribeToQueue();
    void subscribeToImport();
    void setIsRunning(bool running);
    void setIsPaused(bool paused);
    void setQueueCount(qint64 count);
    void setIsPreparingExport(bool preparing);
    void setActiveRunContext(std::optional<ExportRunContext> context);
    void refreshRunState();
    void refreshExportBlocked();

    ExportDestination& m_destination;
    ExportRecordStores& m_records;
    ExportJobExporting* m_jobExporter;
    UserDefaults& m_userDefaults;
    Logger m_logger{QStringLiteral("Export")};
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<ExportProgressState> m_progressState;
    std::shared_ptr<ExportRunActivity> m_runActivity;
    std::shared_ptr<QueueHost> m_queueHost;
    std::unique_ptr<ImportHost> m_importHost;
    std::shared_ptr<ExportQueueCoordinator> m_queue;
    std::unique_ptr<ImportCoordinating> m_importCoordinator;

    ObservableValueBridge<bool> m_isRunning{false};
    ObservableValueBridge<qint64> m_queueCount{0};
    bool m_isPaused = false;
    std::optional<ExportPauseReason> m_pauseReason;
    TaskHandle<void> m_emptyRunMessageTask;
    ObservableValueBridge<ExportVersionSelection> m_versionSelection{ExportVersionSelection::edited};
    ObservableValueBridge<bool> m_convertHEICToJPEG{false};
    ObservableValueBridge<bool> m_livePhotosPairedExport{false};
    ExportVideoLayout m_videoLayout = ExportVideoLayout::flat;
    ObservableValueBridge<bool> m_isImporting{false};
    std::optional<ImportCoordinating::Stage> m_importStage;
    std::optional<ImportCoordinating::Failure> m_importFailure;
    ObservableValueBridge<bool> m_previousBackupMissing{false};
    std::optional<ImportReport> m_importResult;
    std::optional<QUuid> m_importSheetRequest;
    ObservableValueBridge<std::optional<ExportRunContext>> m_activeRunContext{std::nullopt};
    ObservableValueBridge<bool> m_isPreparingExport{false};
    ObservableValueBridge<ExportRunState> m_runState{ExportRunState::idle()};
    ObservableValueBridge<bool> m_exportBlocked{false};
    std::optional<ActiveRunBookkeeping> m_activeRunBookkeeping;
    std::optional<ManualRunFeedback> m_manualRunFeedback;
    bool m_watchdogEnabled = false;
    bool m_holdsRunActivity = false;
    QHash<QUuid, Preparation> m_preparationTasks;
    std::optional<QString> m_currentJobAssetId;
    std::optional<ExportVariant> m_currentJobVariant;
    std::vector<ObservableSubscription> m_queueCancellables;
    std::vector<ObservableSubscription> m_importCancellables;

    // ---- The per-asset export job ----
    std::optional<JobServices> m_pipeline;
    std::shared_ptr<LibraryAssetReading> m_photoReader;
    std::shared_ptr<ExporterHost> m_exporterHost;
    std::unique_ptr<VariantExporter> m_variantExporter;
    AutoSyncEligibilityCheck m_autoSyncEligibilityCheck;
    std::function<void()> m_finalCommitWaitObserver;
    // ---- end of the per-asset export job ----
    // ---- Job planning (exportmanagerplanning.cpp) ----
    std::optional<ExportJob> planAsset(const AssetDescriptor& asset, const ExportPlacement& placement,
                                       const ExportSettingsSnapshot& settings,
                                       const std::optional<VariantRecords>& history, bool historyConvertsHEIC,
                                       qint64& skipped) const;
    bool passesRetryGate(const AssetDescriptor& asset, const ExportPlacement& placement,
                         const ExportSettingsSnapshot& settings) const;
    std::optional<VariantRecords> timelineHistory(const QString& assetId) const;
    std::optional<VariantRecords> collectionHistory(const QString& assetId, const ExportPlacement& placement) const;
    // Throws CancellationError when the task is cancelled or the generation moved on.
    Task<void> checkpoint(qint64 generation) const;
    RecordStoreRouter& recordStoreRouter() const;
    PhotoLibraryService& photoLibrary() const;

    // ---- Recorded-file preflight (exportmanagerpreflight.cpp) ----
    Task<void> runRecordedFileCheck(qint64 generation, MakeCompletedFileCheck makeCheck);
    Task<int> countMissingFiles(CompletedFileCheck check, QString root, qint64 generation);
    Task<void> waitForDestinationIfBlocked();
    void requireSelectedFolder(const QString& root) const;
    Task<void> classifyCheckFailure(std::exception_ptr failure, QString root, qint64 generation);
    void stopForUnreachableDestination(const QString& root);
    static Task<void> reverifyDestination(QPointer<ExportManager> self, QString root);
    // The summary of a manual run stopped because the destination cannot be reached.
    static ManualExportSummary unreachableDestinationSummary();

    RecordStoreRouter* m_recordStoreRouter = nullptr;
    PhotoLibraryService* m_photoLibrary = nullptr;
};

} // namespace lv
