#pragma once

#include "model/library/assetdescriptor.h"
#include "model/library/photocollectiondescriptor.h"
#include "model/library/photofetchscope.h"
#include "model/records/exportstorescope.h"
#include "model/runs/exportjob.h"
#include "model/runs/exportsettingssnapshot.h"
#include "model/selection/libraryselection.h"
#include "model/selection/timelineselectionbuckets.h"
#include "persistence/reconciliation/completedfilecheck.h"
#include "photolibrary/photolibraryservice.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"
#include "platform/core/logger.h"
#include "records/exportvariantqueries.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lv {

class AssetCacheControlling;
class Clock;
class ExportDestination;
class ExportProgressState;
class ExportQueueCoordinator;
class ExportRunLedger;
class ExportSettings;
class ExportWorkState;
class RecordStoreRouter;

// The start operations: the start guard, the single-scope and bulk starts, the
// scans that plan one job per asset still to export, and the recorded-file
// preflight before a manual scan. Main thread.
class ExportScopeScans : public QObject {
    Q_OBJECT

public:
    struct Services {
        ExportQueueCoordinator& queue;
        ExportRunLedger& ledger;
        ExportProgressState& progress;
        ExportDestination& destination;
        const ExportSettings& settings;
        const ExportWorkState& work;
        std::shared_ptr<Clock> clock;
        // Both outlive the scans; absent where no run is ever planned.
        RecordStoreRouter* recordStoreRouter = nullptr;
        PhotoLibraryService* photoLibrary = nullptr;
        // Dropped between the items of a bulk start; absent: nothing to drop.
        AssetCacheControlling* assetCacheControl = nullptr;
    };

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

    // Plans one chunk of a scope's assets; captures placement, settings and the skipped count.
    using JobPlanner = std::function<QList<ExportJob>(const QList<AssetDescriptor>& assets)>;
    static constexpr qint64 kPlanningBatchSize = 200;
    // The check of the recorded files of one scope below the destination root; none when nothing is done.
    using MakeCompletedFileCheck = std::function<Task<std::optional<CompletedFileCheck>>(QString root)>;

    explicit ExportScopeScans(Services services, QObject* parent = nullptr);

    // ---- Starts ----
    // The start guard: logs why and answers false when the request is to be dropped.
    bool canStartExport(ExportStoreScope scope, const QString& caller);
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

    // ---- Job planning ----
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
    // The same over a catalog read already started.
    Task<QList<ExportJob>> planJobsInBatches(PhotoLibraryService::AssetBatches batches, qint64 generation,
                                             JobPlanner planner);
    // skipped outlives the call; the year's catalog read starts here unless it is given.
    Task<QList<ExportJob>> planTimelineYearInBatches(int year, qint64 generation, ExportSettingsSnapshot settings,
                                                     qint64& skipped,
                                                     std::optional<PhotoLibraryService::AssetBatches> batches = {});
    // Records a collection placement in the collection history inside the store's
    // admission; CancellationError before anything is written when the run is stale.
    Task<void> registerCollectionPlacement(ExportPlacement placement, qint64 generation);
    // CancellationError when the run went stale during the load.
    Task<QList<PhotoCollectionDescriptor>> loadCollectionTree(qint64 generation);

    // ---- Recorded-file preflight ----
    // Counts recorded files gone from the destination into the manual run's feedback.
    // Returns normally to let the scan go on (also when the check could not run, which
    // is logged); throws CancellationError to end it: cancelled, stale, another folder
    // selected, or the destination unreachable, in which case the run was stopped.
    // Automatic runs are not checked.
    Task<void> checkRecordedFiles(qint64 generation, std::optional<int> year, std::optional<int> month);
    Task<void> checkRecordedCollectionFiles(qint64 generation, MakeCompletedFileCheck makeCheck);
    // The check of one collection placement's done files.
    MakeCompletedFileCheck collectionFileCheck(const QString& placementId) const;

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
    // One item of a bulk start: a year, month or collection scan with its arguments.
    using ItemScan = std::function<Task<ScanOutcome>(ExportScopeScans&)>;

    // The settings snapshot and the queue generation the new jobs belong to.
    std::pair<ExportSettingsSnapshot, qint64> beginManualRun(std::optional<ExportVersionSelection> selection);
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
    Task<ScanOutcome> scanMonth(int year, int month, ExportSettingsSnapshot settings, qint64 generation);
    Task<ScanOutcome> scanYear(int year, ExportSettingsSnapshot settings, qint64 generation, bool preflight,
                               std::optional<PhotoLibraryService::AssetBatches> batches = {});
    PhotoLibraryService::AssetBatches yearBatches(int year);
    Task<ScanOutcome> scanCollection(LibrarySelection item, ExportSettingsSnapshot settings, qint64 generation);
    ExportPlacement monthPlacement(int year, int month) const;
    void reportEnqueueFailure(const QString& message, const QString& kind, const std::exception& error);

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
    bool isCurrent(qint64 generation) const;
    RecordStoreRouter& recordStoreRouter() const;
    PhotoLibraryService& photoLibrary() const;

    Task<void> runRecordedFileCheck(qint64 generation, MakeCompletedFileCheck makeCheck);
    Task<int> countMissingFiles(CompletedFileCheck check, QString root, qint64 generation);
    Task<void> waitForDestinationIfBlocked();
    void requireSelectedFolder(const QString& root) const;
    Task<void> classifyCheckFailure(std::exception_ptr failure, QString root, qint64 generation);

    ExportQueueCoordinator& m_queue;
    ExportRunLedger& m_ledger;
    ExportProgressState& m_progress;
    ExportDestination& m_destination;
    const ExportSettings& m_settings;
    const ExportWorkState& m_work;
    std::shared_ptr<Clock> m_clock;
    RecordStoreRouter* m_recordStoreRouter;
    PhotoLibraryService* m_photoLibrary;
    AssetCacheControlling* m_assetCacheControl;
    Logger m_logger{QStringLiteral("Export")};
};

} // namespace lv
