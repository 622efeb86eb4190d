/*
 * Turns a request to export one year, month, album, shared album or Favorites into queued jobs. A
 * start passes the guard, takes a settings snapshot and the queue's generation, and hands its scan
 * to the ledger as a preparation. The scan confirms Photos access, checks recorded files where
 * asked, plans the jobs in chunks and enqueues them in batches. The generation ties these steps
 * together: it is compared again after waits, so a scan whose run was replaced ends without adding
 * to the new one. Failures come back to one place, which reports them with the texts of the scope.
 */
#include "export/exportscopescans.h"

#include "export/exportprogressbatch.h"
#include "export/exportqueuecoordinator.h"
#include "export/exportrunledger.h"
#include "export/exportsettings.h"
#include "export/exportworkstate.h"

#include "model/library/photosaccessmessage.h"
#include "model/runs/exportprogressstate.h"
#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/spawn.h"
#include "platform/async/yieldtoeventloop.h"
#include "platform/core/errorsignature.h"
#include "records/exportplacementresolver.h"
#include "records/recordstorerouter.h"

#include <QPointer>

namespace lv {

// What a single-scope start hands to its preparation: the scan and the texts of its kind.
struct ExportScopeScans::ScopeScan {
    // Becomes null when the manager is destroyed, which can happen while the preparation is
    // waiting.
    QPointer<ExportScopeScans> manager;
    // The queue generation at the start; the scan is stale once the queue has moved past it.
    qint64 generation = 0;
    // Gets the manager as an argument instead of capturing it, so that it is called only after the
    // pointer was checked.
    std::function<Task<ScanOutcome>(ExportScopeScans&)> scan;
    QString emptyRunMessage;
    QString failureMessage;
    // Goes into the log only; the two messages above are the texts handed to the ledger.
    QString kind;
};

namespace {

// Jobs handed to the queue per turn of the event loop, so that a year of them
// does not hold the main thread.
constexpr qsizetype kEnqueueBatchSize = 2'000;

QString statusDescription(AuthorizationStatus status)
{
    switch (status) {
    case AuthorizationStatus::notDetermined:
        return QStringLiteral("notDetermined");
    case AuthorizationStatus::restricted:
        return QStringLiteral("restricted");
    case AuthorizationStatus::denied:
        return QStringLiteral("denied");
    case AuthorizationStatus::authorized:
        return QStringLiteral("authorized");
    case AuthorizationStatus::limited:
        return QStringLiteral("limited");
    }
    // Reached only by a value outside the enumerators; the log then shows its number.
    return QString::number(int(status));
}

// None while the store is being configured.
ExportPlacementResolver::Placements storedPlacements(const CollectionExportRecordStore& store)
{
    if (store.configurationPending())
        return {};
    return store.storedPlacements().values();
}

// The two stores have separate states, so a timeline store that is not ready does not hold back a
// collection export, nor the other way round.
RecordStoreState storeState(const RecordStoreRouter& router, ExportStoreScope scope)
{
    if (scope == ExportStoreScope::timeline)
        return router.timelineStore().state();
    return router.collectionStore().state();
}

QString scopeName(ExportStoreScope scope)
{
    return scope == ExportStoreScope::timeline ? QStringLiteral("timeline") : QStringLiteral("collection");
}

} // namespace

// Apart from the shared clock, the services are held by reference or plain pointer, so their
// owners must keep them alive longer than this object.
ExportScopeScans::ExportScopeScans(Services services, QObject* parent)
    : QObject(parent)
    , m_queue(services.queue)
    , m_ledger(services.ledger)
    , m_progress(services.progress)
    , m_destination(services.destination)
    , m_settings(services.settings)
    , m_work(services.work)
    , m_clock(std::move(services.clock))
    , m_recordStoreRouter(services.recordStoreRouter)
    , m_photoLibrary(services.photoLibrary)
    , m_assetCacheControl(services.assetCacheControl)
{
}

// The checks run in a fixed order and the first that fails is the one logged. Nothing is changed
// in the ledger or the queue, so a refused start leaves a current run as it was.
bool ExportScopeScans::canStartExport(ExportStoreScope scope, const QString& caller)
{
    // Refreshed first, so that the decision does not rest on a status read before the user changed
    // the permission.
    photoLibrary().refreshAuthorizationStatus();
    const AuthorizationStatus status = photoLibrary().authorizationStatus();
    // Limited access is enough to start; the scan then plans from the assets the library hands
    // out.
    if (status != AuthorizationStatus::authorized && status != AuthorizationStatus::limited) {
        m_logger.error("%{public}s ignored: Photos access %{public}s", caller, statusDescription(status));
        return false;
    }
    if (m_work.isImporting()) {
        m_logger.error("%{public}s ignored: import in progress", caller);
        return false;
    }
    if (m_work.previousBackupMissing()) {
        m_logger.error("%{public}s ignored: waiting for a decision about the export folder", caller);
        return false;
    }
    const RecordStoreState state = storeState(recordStoreRouter(), scope);
    if (state == RecordStoreState::ready)
        return true;
    m_logger.error("%{public}s ignored: %{public}s store state=%{public}s (need .ready)", caller, scopeName(scope),
                   toRawValue(state));
    return false;
}

// Prepares the shared state for a manual start and returns what its scan must carry along:
// settings frozen at this moment, so that later changes do not alter a scan under way, and the
// generation it is checked against.
std::pair<ExportSettingsSnapshot, qint64> ExportScopeScans::beginManualRun(std::optional<ExportVersionSelection> selection)
{
    const ExportSettingsSnapshot settings = m_settings.snapshot(selection);
    m_ledger.clearEmptyRunMessage();
    m_progress.setQueueWarningMessage(std::nullopt);
    // While something runs, is processed or waits, the new start joins it: counters, summary and
    // feedback stay. Only a start from idle resets them.
    if (!m_work.isRunning() && !m_queue.isProcessing() && !m_queue.hasWaitingJobs())
        beginFreshManualRun();
    return {settings, m_queue.generation()};
}

void ExportScopeScans::beginFreshManualRun()
{
    // Named so that it lives until the function returns and spans all the changes below; an
    // unnamed temporary would end on this line.
    const ExportProgressBatch batch(m_progress);
    m_progress.setManualSummary(std::nullopt);
    const qint64 generation = m_queue.generation();
    // An automatic run carries no manual feedback. Otherwise a zeroed one is set, unless this
    // generation already has one and a preparation is still going on: a second start made before
    // the first scan has enqueued anything then keeps the tally begun by the first.
    if (m_ledger.isAutoSyncRunActive())
        m_ledger.setManualRunFeedback(std::nullopt);
    else if (!(m_ledger.manualRunFeedbackFor(generation) && m_ledger.isPreparingExport()))
        m_ledger.setManualRunFeedback(ExportRunLedger::ManualRunFeedback{0, generation, 0, 0, 0, std::nullopt});
    m_queue.resetCounters();
    m_progress.setCurrentAssetFilename(std::nullopt);
}

void ExportScopeScans::resumeExportQueue()
{
    // A resume during an import is dropped, not remembered for later.
    if (!m_work.isImporting())
        m_queue.resume();
}

qint64 ExportScopeScans::queuedJobCount(int year, int month)
{
    // The queue keeps its month states by placement id, so the year and month are turned into a
    // placement first.
    return m_queue.monthState(monthPlacement(year, month).id)->snapshot().queued;
}

ExportPlacement ExportScopeScans::monthPlacement(int year, int month) const
{
    const ExportPlacementResolver resolver([this] { return m_progress.clock().now(); });
    return resolver.timelinePlacement(year, month);
}

// The scan lambda holds copies of the year, settings and generation, since it runs after this
// method has returned. The last argument of scanYear asks for the recorded-file check.
void ExportScopeScans::startExportYear(int year)
{
    if (!canStartExport(ExportStoreScope::timeline, QStringLiteral("startExportYear")))
        return;
    const auto [settings, generation] = beginManualRun(std::nullopt);
    startScopeScan({this, generation,
                    [year, settings, generation](ExportScopeScans& manager) {
                        return manager.scanYear(year, settings, generation, true);
                    },
                    QStringLiteral("This year is already exported."),
                    QStringLiteral("Could not scan this year. Try exporting again."), QStringLiteral("year")});
}

void ExportScopeScans::startExportMonth(int year, int month)
{
    if (!canStartExport(ExportStoreScope::timeline, QStringLiteral("startExportMonth")))
        return;
    // A paused month that still has work is resumed instead of planned again. With five March jobs
    // waiting, a start for March resumes the queue, while one for April, with none waiting or in
    // progress, goes on to a scan. Without access the shortcut is skipped, and openScan reports
    // the missing permission.
    if (m_work.isPaused() && photoLibrary().isAuthorized()) {
        const QString placementId = monthPlacement(year, month).id;
        const std::optional<ExportPlacement>& current = m_progress.currentJobPlacement();
        // The job being exported is looked up apart from the waiting ones, so a month whose last
        // job is in progress also counts as having work. Both an asset id and a matching placement
        // are needed.
        const bool inFlight = m_queue.isProcessing() && m_ledger.currentJobAssetId() && current && current->id == placementId;
        if (queuedJobCount(year, month) > 0 || inFlight) {
            resumeExportQueue();
            return;
        }
    }
    const auto [settings, generation] = beginManualRun(std::nullopt);
    startScopeScan({this, generation,
                    [year, month, settings, generation](ExportScopeScans& manager) {
                        return manager.scanMonth(year, month, settings, generation);
                    },
                    QStringLiteral("This month is already exported."),
                    QStringLiteral("Could not scan this month. Try exporting again."), QStringLiteral("month")});
}

void ExportScopeScans::startExportFavorites(std::optional<ExportVersionSelection> selection)
{
    if (!canStartExport(ExportStoreScope::collection, QStringLiteral("startExportFavorites")))
        return;
    // Favorites can come with a version selection of their own; the year, month and album starts
    // pass none and leave the choice to the settings.
    const auto [settings, generation] = beginManualRun(selection);
    startScopeScan({this, generation,
                    [settings, generation](ExportScopeScans& manager) {
                        return manager.scanCollection(LibrarySelection::favorites(), settings, generation);
                    },
                    QStringLiteral("Favorites are already exported."),
                    QStringLiteral("Could not scan Favorites. Try exporting again."), QStringLiteral("favorites")});
}

void ExportScopeScans::startExportAlbum(const QString& collectionId)
{
    if (!canStartExport(ExportStoreScope::collection, QStringLiteral("startExportAlbum")))
        return;
    const auto [settings, generation] = beginManualRun(std::nullopt);
    // The item is built here and captured by value, because the collectionId reference may be gone
    // when the scan runs.
    startScopeScan({this, generation,
                    [item = LibrarySelection::album(collectionId), settings, generation](ExportScopeScans& manager) {
                        return manager.scanCollection(item, settings, generation);
                    },
                    QStringLiteral("This album is already exported."),
                    QStringLiteral("Could not scan this album. Try exporting again."), QStringLiteral("album")});
}

void ExportScopeScans::startExportSharedAlbum(const QString& collectionId)
{
    if (!canStartExport(ExportStoreScope::collection, QStringLiteral("startExportSharedAlbum")))
        return;
    const auto [settings, generation] = beginManualRun(std::nullopt);
    // Follows the same scan as an album; the kind of the item makes scanCollection read the shared
    // album instead.
    startScopeScan({this, generation,
                    [item = LibrarySelection::sharedAlbum(collectionId), settings, generation](ExportScopeScans& manager) {
                        return manager.scanCollection(item, settings, generation);
                    },
                    QStringLiteral("This shared album is already exported."),
                    QStringLiteral("Could not scan this shared album. Try exporting again."),
                    QStringLiteral("shared-album")});
}

void ExportScopeScans::startScopeScan(ScopeScan scan)
{
    // Copied out first, because the scan is moved into the lambda within the next call.
    const qint64 generation = scan.generation;
    // The coroutine takes its ScopeScan by value and so owns a copy in its frame, whatever becomes
    // of this lambda while it is suspended.
    m_ledger.startPreparation(generation, [scan = std::move(scan)] { return runScopeScan(scan); });
}

// Runs one scan and settles how it ended. The result is true only when a failure was reported; a
// scan that finished, found nothing or went stale gives false. It is static and reaches the
// manager through the guarded pointer, which it tests before the scan and again after it.
Task<bool> ExportScopeScans::runScopeScan(ScopeScan scan)
{
    const QPointer<ExportScopeScans> self = scan.manager;
    if (!self || !self->isCurrent(scan.generation))
        co_return false;
    std::optional<ScanOutcome> outcome;
    // The exception is kept rather than handled in the catch block, so that the staleness test
    // below comes before any report, for success and failure alike.
    std::exception_ptr failure;
    try {
        auto scanned = scan.scan(*self);
        outcome = co_await std::move(scanned);
    } catch (...) {
        failure = std::current_exception();
    }
    // The manager or the generation may have changed during the scan; its result then belongs to
    // no current run and is dropped without a message.
    if (!self || !self->isCurrent(scan.generation))
        co_return false;
    if (outcome) {
        // Missing Photos access needs no text here, as openScan has already recorded that failure.
        if (outcome->kind == ScanOutcome::Kind::nothingEnqueued)
            self->m_ledger.showEmptyRunMessage(scan.emptyRunMessage);
        co_return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        self->reportEnqueueFailure(scan.failureMessage, scan.kind, error);
    }
    co_return true;
}

// An empty result means go on; a value is the outcome the calling scan must return at once, before
// it plans anything.
Task<std::optional<ExportScopeScans::ScanOutcome>> ExportScopeScans::openScan(qint64 generation)
{
    auto current = checkpoint(generation);
    co_await std::move(current);
    // Asked again although the start guard did so, because access can be withdrawn between the
    // start and the scan.
    if (photoLibrary().isAuthorized())
        co_return std::nullopt;
    m_ledger.recordManualFailure(QString::fromUtf8(kPhotosAccessMessage));
    m_ledger.markScanIncomplete();
    co_return ScanOutcome::photosAccessMissing();
}

// The last step of each scan here: it counts the skipped assets, lets the scope do its own
// preparation and hands the jobs to the queue. The outcome carries the number of jobs, or says
// that there were none.
Task<ExportScopeScans::ScanOutcome> ExportScopeScans::closeScan(QList<ExportJob> jobs, qint64 skipped, qint64 generation,
                                                          std::function<Task<void>()> beforeEnqueue)
{
    auto opened = checkpoint(generation);
    co_await std::move(opened);
    // Comes after the checkpoint, so that a stale scan adds nothing to the count of a newer run.
    m_ledger.countSkipped(skipped);
    // Runs before the first job is handed over, so a placement is registered by the time its jobs
    // can be taken up. With no jobs it is skipped, and a fully exported collection leaves no new
    // entry. The step can suspend, hence the second checkpoint.
    if (beforeEnqueue && !jobs.isEmpty()) {
        auto before = beforeEnqueue();
        co_await std::move(before);
        auto registered = checkpoint(generation);
        co_await std::move(registered);
    }
    // Runs at least once, also for an empty list. With 4,500 jobs the batches hold 2,000, 2,000
    // and 500: the offset reaches 2,000, 4,000 and 6,000, and the loop yields twice. Exactly 2,000
    // jobs make one batch and no yield.
    for (qsizetype offset = 0;;) {
        m_queue.enqueue(jobs.mid(offset, kEnqueueBatchSize));
        offset += kEnqueueBatchSize;
        // Checked after each batch, before the next is handed over: the yield below lets other
        // main-thread work run, which may move the generation on.
        auto enqueued = checkpoint(generation);
        co_await std::move(enqueued);
        if (offset >= jobs.size())
            break;
        auto yielded = yieldToEventLoop();
        co_await std::move(yielded);
    }
    co_return jobs.isEmpty() ? ScanOutcome::nothingEnqueued() : ScanOutcome::enqueued(jobs.size());
}

Task<ExportScopeScans::ScanOutcome> ExportScopeScans::scanMonth(int year, int month, ExportSettingsSnapshot settings,
                                                          qint64 generation)
{
    auto opened = openScan(generation);
    if (const std::optional<ScanOutcome> missing = co_await std::move(opened))
        co_return *missing;
    const ExportPlacement placement = monthPlacement(year, month);
    // The check finishes before any planning; if it throws, the scan ends with nothing enqueued.
    auto preflight = checkRecordedFiles(generation, year, month);
    co_await std::move(preflight);
    // Lives in this coroutine's frame and is filled by the planner through a reference. That holds
    // because the planning is awaited here, before the frame can end.
    qint64 skipped = 0;
    auto planned = planJobsInBatches(PhotoFetchScope::timeline(year, month), generation,
                                     [this, placement, settings, &skipped](const QList<AssetDescriptor>& assets) {
                                         return planTimelineJobs(assets, placement, settings, skipped);
                                     });
    QList<ExportJob> jobs = co_await std::move(planned);
    // Read before the list is moved into closeScan; the log line below needs it afterwards.
    const qint64 count = jobs.size();
    auto closed = closeScan(std::move(jobs), skipped, generation);
    const ScanOutcome outcome = co_await std::move(closed);
    m_logger.info("Enqueued %ld assets for export for %ld-%ld", count, qint64(year), qint64(month));
    co_return outcome;
}

// Works like the month scan, with two choices for the caller: whether recorded files are checked
// first, and whether to pass in a catalog read already under way. Without one, the planning step
// starts its own.
Task<ExportScopeScans::ScanOutcome> ExportScopeScans::scanYear(int year, ExportSettingsSnapshot settings, qint64 generation,
                                                         bool preflight,
                                                         std::optional<PhotoLibraryService::AssetBatches> batches)
{
    auto opened = openScan(generation);
    if (const std::optional<ScanOutcome> missing = co_await std::move(opened))
        co_return *missing;
    if (preflight) {
        auto checked = checkRecordedFiles(generation, year, std::nullopt);
        co_await std::move(checked);
    }
    qint64 skipped = 0;
    // Each job gets the month of its own asset as placement, so no single placement is resolved
    // for the year.
    auto planned = planTimelineYearInBatches(year, generation, settings, skipped, std::move(batches));
    QList<ExportJob> jobs = co_await std::move(planned);
    const qint64 count = jobs.size();
    auto closed = closeScan(std::move(jobs), skipped, generation);
    const ScanOutcome outcome = co_await std::move(closed);
    m_logger.info("Enqueued %ld assets for export for year %ld", count, qint64(year));
    co_return outcome;
}

Task<QList<PhotoCollectionDescriptor>> ExportScopeScans::loadCollectionTree(qint64 generation)
{
    auto loaded = photoLibrary().loadCollectionTree();
    QList<PhotoCollectionDescriptor> tree = co_await std::move(loaded);
    // The generation may have moved on during the load, so the tree is returned only after this
    // check.
    auto current = checkpoint(generation);
    co_await std::move(current);
    co_return tree;
}

Task<ExportScopeScans::ScanOutcome> ExportScopeScans::scanCollection(LibrarySelection item, ExportSettingsSnapshot settings,
                                                               qint64 generation)
{
    auto opened = openScan(generation);
    if (const std::optional<ScanOutcome> missing = co_await std::move(opened))
        co_return *missing;
    // Stays empty for Favorites, which need no tree to find their placement; albums load it so
    // that the resolver can look them up.
    QList<PhotoCollectionDescriptor> tree;
    PhotoFetchScope query = PhotoFetchScope::favorites();
    switch (item.kind) {
    case LibrarySelection::Kind::album:
    case LibrarySelection::Kind::sharedAlbum: {
        auto loaded = loadCollectionTree(generation);
        tree = co_await std::move(loaded);
        query = item.kind == LibrarySelection::Kind::album ? PhotoFetchScope::album(item.collectionId)
                                                           : PhotoFetchScope::sharedAlbum(item.collectionId);
        break;
    }
    case LibrarySelection::Kind::favorites:
        break;
    // Folders, years and months have no single collection placement. Such an item throws before
    // anything is checked, planned or registered, and the error travels up to whoever awaits the
    // scan.
    case LibrarySelection::Kind::folder:
        throw ExportPlacementResolver::ResolutionError::folderNotResolvable(item.collectionId);
    case LibrarySelection::Kind::timelineYear:
    case LibrarySelection::Kind::timelineMonth:
        throw ExportPlacementResolver::ResolutionError::timelineYearNotResolvable(item.year);
    }
    const ExportPlacementResolver resolver([this] { return m_progress.clock().now(); });
    // The placements already stored are passed in along with the tree, so the resolver can take
    // earlier exports into account. While the store is being configured that list is empty.
    const ExportPlacement placement
        = resolver.placement(item, tree, storedPlacements(recordStoreRouter().collectionStore()));
    // Limited to this placement's files, so files missing from other collections do not enter the
    // count.
    auto preflight = checkRecordedCollectionFiles(generation, collectionFileCheck(placement.id));
    co_await std::move(preflight);
    qint64 skipped = 0;
    auto planned = planJobsInBatches(query, generation,
                                     [this, placement, settings, &skipped](const QList<AssetDescriptor>& assets) {
                                         return planCollectionJobs(assets, placement, settings, skipped);
                                     });
    QList<ExportJob> jobs = co_await std::move(planned);
    const qint64 count = jobs.size();
    // Handed over as a step rather than run here, because only closeScan knows when the jobs are
    // about to be enqueued. The lambda copies the placement, which the log line below still uses.
    auto closed = closeScan(std::move(jobs), skipped, generation, [this, placement, generation] {
        return registerCollectionPlacement(placement, generation);
    });
    const ScanOutcome outcome = co_await std::move(closed);
    m_logger.info("Enqueued %ld assets for export to %{private,mask.hash}s", count, placement.relativePath);
    co_return outcome;
}

// Splits a failure in two: the ledger gets the plain message of the scope, and the log gets the
// details. The error description is masked there as private, while the scope kind and the error
// signature stay readable.
void ExportScopeScans::reportEnqueueFailure(const QString& message, const QString& kind, const std::exception& error)
{
    m_ledger.recordManualFailure(message);
    m_logger.error("Failed to enqueue %{public}s export: %{private,mask.hash}s [%{public}s]", kind, describeError(error),
                   errorSignature(error));
}

} // namespace lv
