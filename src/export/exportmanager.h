#pragma once

#include "export/exportpausereason.h"
#include "export/exportqueuecoordinator.h"
#include "export/importcoordinating.h"
#include "export/runaccounting.h"
#include "model/autoexport/autosyncfailurecategory.h"
#include "model/records/exportvariantreason.h"
#include "model/runs/exportfailuresignal.h"
#include "model/runs/exportjob.h"
#include "model/runs/exportrunstate.h"
#include "model/runs/exportrunsummary.h"
#include "model/runs/exportsettingssnapshot.h"
#include "model/selection/libraryselection.h"
#include "model/selection/timelineselectionbuckets.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"
#include "platform/core/observablevaluebridge.h"

#include <QCoreApplication>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace lv {

class AssetCacheControlling;
class AssetResourceWriter;
class Clock;
class CommitStepObserver;
class DestinationIOExecuting;
class ExportDestination;
class ExportJobExporting;
class ExportMeasurements;
class ExportManagerPrivate;
class ExportProgressState;
class ExportRecordStores;
class ExportRunActivity;
class FileSystemService;
class LibraryAssetReading;
class MediaRenderer;
class PhotoLibraryService;
class RecordStoreRouter;
class StagingJournal;
class UserDefaults;
class VideoExportExecutor;

// The export service the application and its views see: the export settings, the
// state mirrored from the month queue and the backup import, the start operations,
// the automatic runs and the stops. It forwards to the settings, the run ledger,
// the scope scans and one per-asset job per queued job. Main thread.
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
    static constexpr auto kWatchdogEnabledKey = "exportWatchdogEnabled";
    static constexpr auto kWatchdogArgument = "--export-watchdog";

    // Asked only during automatic runs, by the planners and the per-asset job.
    using AutoSyncEligibilityCheck = lv::AutoSyncEligibilityCheck;

    // How many jobs stage at once, by whether HEIC photos are converted. Each takes its turn
    // to commit in queue order.
    struct StagingJobLimits {
        qsizetype copies = 1;
        qsizetype conversions = 1;
        // By the cores of this machine.
        static StagingJobLimits forCores();
    };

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
        // Told each step of a file's commit; absent in production.
        std::shared_ptr<const CommitStepObserver> commitSteps = nullptr;
        // Syncs staged files beside destinationIO; absent: each commit syncs its own.
        std::shared_ptr<DestinationIOExecuting> stagedSyncIO = nullptr;
        // Absent: one job at a time.
        StagingJobLimits stagingJobLimits = {};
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
        // Dropped between the items of a bulk start; absent: nothing to drop.
        AssetCacheControlling* assetCacheControl = nullptr;
    };

    explicit ExportManager(Services services, QObject* parent = nullptr);
    ~ExportManager() override;

    // ---- Settings ----
    ExportVersionSelection versionSelection() const;
    bool convertHEICToJPEG() const;
    bool livePhotosPairedExport() const;
    ExportVideoLayout videoLayout() const;
    // Each setter persists and clears the empty-run notice, also for an equal value.
    void setVersionSelection(ExportVersionSelection selection);
    void setConvertHEICToJPEG(bool convert);
    void setLivePhotosPairedExport(bool paired);
    void setVideoLayout(ExportVideoLayout layout);
    bool includesOriginals() const { return versionSelection() == ExportVersionSelection::editedWithOriginals; }
    ExportSettingsSnapshot settingsSnapshot(std::optional<ExportVersionSelection> selection = std::nullopt) const;
    bool isWatchdogEnabled() const;
    // Current value first, then every write, equal ones too.
    BridgePublisher<ExportVersionSelection> versionSelectionPublisher() const;
    BridgePublisher<bool> convertHEICToJPEGPublisher() const;
    BridgePublisher<bool> livePhotosPairedExportPublisher() const;

    // ---- Run state ----
    bool isRunning() const;
    qint64 queueCount() const;
    bool isPaused() const;
    const std::optional<ExportPauseReason>& pauseReason() const;
    bool isImporting() const;
    const std::optional<ImportCoordinating::Stage>& importStage() const;
    const std::optional<ImportCoordinating::Failure>& importFailure() const;
    bool previousBackupMissing() const;
    const std::optional<ImportReport>& importResult() const;
    void setImportResult(const std::optional<ImportReport>& report);
    const std::optional<QUuid>& importSheetRequest() const;
    void setImportSheetRequest(const std::optional<QUuid>& request);
    const std::optional<ExportRunContext>& activeRunContext() const;
    bool isPreparingExport() const;

    bool hasExportWork() const { return isRunning() || queueCount() >= 1 || isPreparingExport(); }
    bool isExportInProgress() const { return hasExportWork(); }
    bool isExportRunningOutsideImport() const { return (isRunning() || queueCount() >= 1) && !isImporting(); }
    bool isAutoSyncRunActive() const;

    // Which run is active for a context and the queue's and preparation's state.
    static ExportRunState runState(const std::optional<ExportRunContext>& context, bool isRunning, qint64 queueCount,
                                   bool isPreparingExport);
    // Current value first, then every change.
    BridgePublisher<ExportRunState> runStatePublisher() const;
    // True while an import runs or a previous-backup decision is pending.
    BridgePublisher<bool> exportBlockedPublisher() const;

    ExportProgressState& progressState();
    ExportQueueCoordinator& queueCoordinator();
    ImportCoordinating& importCoordinator();

    // ---- Start operations ----
    void resumeExportQueue();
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

    // One automatic run of a full scope; answers its summary once the run has ended.
    Task<ExportRunSummary> runExport(ExportRunContext context);
    void setAutoSyncEligibilityCheck(AutoSyncEligibilityCheck check);

    // ---- Stops ----
    void cancelCurrentExportAndClearQueue();
    void destinationDidChange();
    void destinationBecameUnavailable();
    void supersedeAutoRunForManualExport();
    void cancelAutomaticRun();
    void stopRun(AutoSyncFailureCategory category);

    // The import sheet's message after starting over with the selected folder; the
    // outcome is the destination's: false identity changed, true unchanged, none not applied.
    std::optional<QString> folderSelectionMessage(std::optional<bool> identityUnchanged);

    // ---- The per-asset export ----
    // Writes the asset's versions into the job's placement; the signal when the run must stop.
    Task<std::optional<ExportFailureSignal>> exportJob(ExportJob job, qint64 generation);
    // Refused with CancellationError once the queue has moved past the generation.
    void commitVariantRecord(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                             ExportVariant variant, const std::optional<QString>& lastError,
                             const std::optional<ExportVariantReason>& reason, Date date);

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
    friend class ExportManagerPrivate;
    std::unique_ptr<ExportManagerPrivate> d;
};

} // namespace lv
