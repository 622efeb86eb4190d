/*
 * Runs exports that cover many years, months or albums as one manual run. A start function checks
 * that the scope may export, opens the run, and hands a BulkScan to the ledger's preparation,
 * which calls runBulkScan. The scan turns the request into a list of item closures; scanItems runs
 * them in turn and adds up what they queued, and runBulkScan turns the totals or the failure into
 * what the user sees. The run's generation travels with the work, and a run that is no longer
 * current ends without a message.
 */
#include "export/exportscopescans.h"

#include "export/exportqueuecoordinator.h"
#include "export/exportrunledger.h"
#include "export/exportsettings.h"
#include "export/exportworkstate.h"

#include "model/runs/exportprogressstate.h"
#include "model/selection/collectionselectionbuckets.h"
#include "photolibrary/assetcachecontrolling.h"
#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/spawn.h"
#include "platform/async/yieldtoeventloop.h"
#include "platform/core/errorsignature.h"

#include <QPointer>

#include <map>

namespace lv {

// What a bulk start hands to its preparation: the scan over its items, and the
// warning shown when the scan fails after some of them queued jobs.
struct ExportScopeScans::BulkScan {
    // Becomes null when the manager is destroyed, which the coroutine tests after a suspension
    // before it touches a member.
    QPointer<ExportScopeScans> manager;
    qint64 generation = 0;
    // Receives the manager as an argument instead of capturing it, so the pointer above is tested
    // before the scan can use the object.
    std::function<Task<BulkResult>(ExportScopeScans&)> scan;
    QString caller;
    QString partialFailureMessage;
};

namespace {

const auto kAlbumsPartialFailure = QStringLiteral("Couldn't list every album. Continuing with the photos already queued.");
const auto kSelectionPartialFailure
    = QStringLiteral("Couldn't scan every item in the selection. Continuing with the photos already queued.");
// Serves a selection both when it resolves to no items and when its items queue nothing, so the
// two cases read the same to the user.
const auto kSelectionExported = QStringLiteral("Everything in the selection is already exported.");

// Keeps the first occurrence of each id and the order of the rest: a, b, a becomes a, b. The
// search through the kept ids is linear, so the cost grows with the square of the number of
// distinct ids.
QStringList withoutRepeats(const QStringList& ids)
{
    QStringList unique;
    for (const QString& id : ids) {
        if (!unique.contains(id))
            unique << id;
    }
    return unique;
}

// Order and repeats are passed on as given, so a caller that needs unique albums must remove
// repeats first.
QList<LibrarySelection> albumItems(const QStringList& ids)
{
    QList<LibrarySelection> items;
    for (const QString& id : ids)
        items << LibrarySelection::album(id);
    return items;
}

} // namespace

// Adds to the ordinary start check that no other preparation is under way, so two bulk scans are
// not prepared side by side.
bool ExportScopeScans::canStartBulkExport(ExportStoreScope scope, const QString& caller)
{
    return canStartExport(scope, caller) && !m_ledger.isPreparingExport();
}

TaskHandle<void> ExportScopeScans::startBulkScan(BulkScan scan)
{
    // Read before the lambda moves the scan, because the order in which the call's arguments are
    // evaluated is unspecified.
    const qint64 generation = scan.generation;
    // runBulkScan takes the scan by value, so its coroutine frame holds its own copy and does not
    // depend on how long this lambda lives.
    return m_ledger.startPreparation(generation, [scan = std::move(scan)] { return runBulkScan(scan); });
}

// Returns nullopt when the start is refused; otherwise the handle lets the caller follow the
// preparation.
std::optional<TaskHandle<void>> ExportScopeScans::startExportAll(std::optional<ExportVersionSelection> selection)
{
    const QString caller = QStringLiteral("startExportAll");
    // Must precede beginManualRun, so a refused request opens no run.
    if (!canStartBulkExport(ExportStoreScope::timeline, caller))
        return std::nullopt;
    const auto [settings, generation] = beginManualRun(selection);
    // The closure holds the settings and the generation by value, so the whole scan plans with the
    // snapshot taken at the start, whatever the user changes meanwhile.
    return startBulkScan({this, generation,
                          [settings, generation](ExportScopeScans& manager) {
                              return manager.scanAllYears(settings, generation);
                          },
                          caller, QStringLiteral("Couldn't list every year. Continuing with the photos already queued.")});
}

void ExportScopeScans::startExportTimelineSelection(const TimelineSelectionBuckets& buckets,
                                                 std::optional<ExportVersionSelection> selection)
{
    const QString caller = QStringLiteral("startExportTimelineSelection");
    if (!canStartBulkExport(ExportStoreScope::timeline, caller))
        return;
    // Answered before beginManualRun, so an empty selection shows its message without opening a
    // run.
    if (buckets.years.isEmpty() && buckets.months.isEmpty()) {
        m_ledger.showEmptyRunMessage(QStringLiteral("No timeline items selected."));
        return;
    }
    const auto [settings, generation] = beginManualRun(selection);
    startBulkScan({this, generation,
                   [buckets, settings, generation](ExportScopeScans& manager) {
                       return manager.scanTimelineSelection(buckets, settings, generation);
                   },
                   caller, kSelectionPartialFailure});
}

// The id is looked up later, in collectionItems, once the collection tree is loaded. A folder that
// is gone by then gets its own message instead of either of the two set here.
void ExportScopeScans::startExportFolder(const QString& collectionId)
{
    CollectionExportRequest request{CollectionExportRequest::Kind::folder};
    request.collectionId = collectionId;
    request.noItemsMessage = QStringLiteral("This folder has no albums to export.");
    request.allExportedMessage = QStringLiteral("All albums in this folder are already exported.");
    startCollectionRequest(request, QStringLiteral("startExportFolder"), std::nullopt, kAlbumsPartialFailure);
}

void ExportScopeScans::startExportAllAlbums(std::optional<ExportVersionSelection> selection)
{
    CollectionExportRequest request{CollectionExportRequest::Kind::allAlbums};
    request.noItemsMessage = QStringLiteral("No albums to export.");
    request.allExportedMessage = QStringLiteral("All albums in this destination are already exported.");
    startCollectionRequest(request, QStringLiteral("startExportAllAlbums"), selection, kAlbumsPartialFailure);
}

void ExportScopeScans::startExportAllSharedAlbums(std::optional<ExportVersionSelection> selection)
{
    CollectionExportRequest request{CollectionExportRequest::Kind::allSharedAlbums};
    request.noItemsMessage = QStringLiteral("No shared albums to export.");
    request.allExportedMessage = QStringLiteral("All shared albums in this destination are already exported.");
    startCollectionRequest(request, QStringLiteral("startExportAllSharedAlbums"), selection, kAlbumsPartialFailure);
}

void ExportScopeScans::startExportAlbums(const QStringList& collectionIds)
{
    CollectionExportRequest request{CollectionExportRequest::Kind::albums};
    // Without this an album picked twice would be scanned twice, since the later steps keep
    // repeats.
    request.albumIds = withoutRepeats(collectionIds);
    request.noItemsMessage = QStringLiteral("No albums in selection.");
    request.allExportedMessage = QStringLiteral("All selected albums are already exported.");
    startCollectionRequest(request, QStringLiteral("startExportAlbums"), std::nullopt, kAlbumsPartialFailure);
}

void ExportScopeScans::startExportCollectionsSelection(const QSet<LibrarySelection>& selection)
{
    CollectionExportRequest request{CollectionExportRequest::Kind::selection};
    request.selection = selection;
    request.noItemsMessage = kSelectionExported;
    request.allExportedMessage = kSelectionExported;
    startCollectionRequest(request, QStringLiteral("startExportCollectionsSelection"), std::nullopt,
                           kSelectionPartialFailure);
}

// Stands for favorites and the albums of the whole tree. What that comprises is worked out when
// the scan runs, not at the time of this call.
void ExportScopeScans::startExportCollectionsSelection()
{
    CollectionExportRequest request{CollectionExportRequest::Kind::favoritesAndAllAlbums};
    request.noItemsMessage = kSelectionExported;
    request.allExportedMessage = kSelectionExported;
    startCollectionRequest(request, QStringLiteral("startExportCollectionsSelection"), std::nullopt,
                           kSelectionPartialFailure);
}

// Common end of the collection starts. The request travels inside the closure, so nothing refers
// to the caller's variables once this returns.
void ExportScopeScans::startCollectionRequest(CollectionExportRequest request, const QString& caller,
                                           std::optional<ExportVersionSelection> selection,
                                           const QString& partialFailure)
{
    if (!canStartBulkExport(ExportStoreScope::collection, caller))
        return;
    const auto [settings, generation] = beginManualRun(selection);
    startBulkScan({this, generation,
                   [request = std::move(request), settings, generation](ExportScopeScans& manager) {
                       return manager.scanCollectionRequest(request, settings, generation);
                   },
                   caller, partialFailure});
}

// Gives true just when a scan failure has been recorded, and false when the scan finished, the run
// was superseded or the manager is gone.
Task<bool> ExportScopeScans::runBulkScan(BulkScan scan)
{
    const QPointer<ExportScopeScans> self = scan.manager;
    if (!self || !self->isCurrent(scan.generation))
        co_return false;
    std::optional<BulkResult> result;
    // Kept instead of handled in the catch block, so that the check after the scan applies to
    // success and failure alike.
    std::exception_ptr failure;
    try {
        auto scanned = scan.scan(*self);
        result = co_await std::move(scanned);
    } catch (...) {
        failure = std::current_exception();
    }
    // The manager may have been destroyed, or another run begun, while the scan was suspended. Its
    // result or failure then belongs to nobody and is dropped, since reporting it would write into
    // the newer run's feedback.
    if (!self || !self->isCurrent(scan.generation))
        co_return false;
    if (result) {
        // The message claims there was nothing to export, which holds only if no job was queued
        // and no item lacked photo access. With 0 queued and one item refused access it stays
        // unshown; with 3 queued there is nothing to explain.
        if (result->message && result->totals.totalEnqueued == 0 && !result->totals.sawUnauthorized)
            self->m_ledger.showEmptyRunMessage(*result->message);
        co_return false;
    }
    try {
        // Reached with the failure set, because a scan that did not throw has filled the result.
        // Rethrowing gives back the typed exception for the log.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        self->m_logger.error("%{public}s failed: %{private,mask.hash}s [%{public}s]", scan.caller,
                             describeError(error), errorSignature(error));
    }
    self->m_ledger.recordManualFailure(QStringLiteral("Some requested photos could not be scanned. Try exporting again."));
    // The warning says the queued photos continue, so it is set only while jobs are waiting. The
    // failure above is recorded either way.
    if (self->m_queue.hasWaitingJobs())
        self->m_progress.setQueueWarningMessage(scan.partialFailureMessage);
    co_return true;
}

// Runs the items strictly one after another. Outcomes of 5 queued, access missing and 2 queued
// give a total of 7 with sawUnauthorized set; other kinds of outcome add nothing. An empty list
// returns zero totals at once, and runBulkScan then shows the message.
Task<ExportScopeScans::BulkResult> ExportScopeScans::scanItems(QList<ItemScan> items, qint64 generation, QString message)
{
    // The coroutine can outlive its object, so this local pointer is tested after each suspension
    // before a member is read.
    const QPointer<ExportScopeScans> self(this);
    BulkExportTotals totals;
    for (const ItemScan& item : items) {
        // Emptied before each item, so assets cached for one are not carried through the rest of a
        // long run.
        if (m_assetCacheControl)
            m_assetCacheControl->clearAssetCache();
        // Gives the event loop a turn between items, so a long list does not hold it up.
        auto yielded = yieldToEventLoop();
        co_await std::move(yielded);
        if (!self)
            co_return BulkResult{};
        // The closure is part of the items parameter, which lives in this coroutine's frame, so it
        // stays alive while its task is awaited.
        auto scanned = item(*this);
        const ScanOutcome outcome = co_await std::move(scanned);
        // A superseded run returns empty totals and no message. The pointer is tested first
        // because isCurrent reads a member.
        if (!self || !isCurrent(generation))
            co_return BulkResult{};
        if (outcome.kind == ScanOutcome::Kind::enqueued)
            totals.totalEnqueued += outcome.count;
        else if (outcome.kind == ScanOutcome::Kind::photosAccessMissing)
            totals.sawUnauthorized = true;
    }
    co_return BulkResult{totals, message};
}

Task<ExportScopeScans::BulkResult> ExportScopeScans::scanAllYears(ExportSettingsSnapshot settings, qint64 generation)
{
    // The recorded-file check walks the destination while the catalog is counted
    // off the main thread; both end before the first year is planned.
    const TaskHandle<void> preflight = spawn([self = QPointer<ExportScopeScans>(this), generation]() -> Task<void> {
        // The spawned task may get its first turn after the manager is gone.
        if (!self)
            co_return;
        auto checked = self->checkRecordedFiles(generation, std::nullopt, std::nullopt);
        co_await std::move(checked);
    });
    std::optional<QList<PhotoLibraryYearCount>> years;
    // A co_await is not allowed inside a catch handler, so the failure is held until the check has
    // been joined below.
    std::exception_ptr failure;
    try {
        auto counted = photoLibrary().loadYearCounts();
        years = co_await std::move(counted);
    } catch (...) {
        failure = std::current_exception();
        // Without this the join below would wait for a walk whose result is no longer wanted.
        preflight.cancel();
    }
    // Each year's catalog read starts while the one before it is planned, the first one's beside the check.
    auto reads = std::make_shared<std::map<int, PhotoLibraryService::AssetBatches>>();
    // The failure is tested first because years holds no value after a failed count.
    if (!failure && !years->isEmpty())
        reads->emplace(years->front().year, yearBatches(years->front().year));
    // The check runs as a task of its own, so cancelling this scan has to be passed on to it by
    // the handler.
    auto joined = withCancellationHandler(preflight.value(), [preflight] { preflight.cancel(); });
    if (!failure) {
        // An error from the check leaves the scan here, before any year is planned.
        co_await std::move(joined);
    } else {
        // The count's failure is the one reported; the check only has to be over.
        try {
            co_await std::move(joined);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    QList<ItemScan> items;
    // For 2021, 2020 and 2019 the first item takes the batches of 2021, starts the read of 2020
    // and returns the scan of 2021. The second does the same one year on, and the last has no next
    // year to start.
    for (qsizetype index = 0; index < years->size(); ++index) {
        const std::optional<int> next
            = index + 1 < years->size() ? std::optional<int>((*years)[index + 1].year) : std::nullopt;
        items << [reads, year = (*years)[index].year, next, settings, generation](ExportScopeScans& manager) {
            std::optional<PhotoLibraryService::AssetBatches> batches;
            // Extracting removes the entry, so the shared map holds one year's batches at most. If
            // none were stored for this year, the scan is given none.
            if (auto read = reads->extract(year))
                batches = std::move(read.mapped());
            if (next)
                reads->try_emplace(*next, manager.yearBatches(*next));
            return manager.scanYear(year, settings, generation, false, std::move(batches));
        };
    }
    auto scanned = scanItems(items, generation, QStringLiteral("Everything in this destination is already exported."));
    co_return co_await std::move(scanned);
}

// Whole years come first, then single months. The buckets are taken as they stand, with no test
// here for a month that lies in a chosen year.
Task<ExportScopeScans::BulkResult> ExportScopeScans::scanTimelineSelection(TimelineSelectionBuckets buckets,
                                                                     ExportSettingsSnapshot settings,
                                                                     qint64 generation)
{
    QList<ItemScan> items;
    for (int year : buckets.years) {
        items << [year, settings, generation](ExportScopeScans& manager) {
            return manager.scanYear(year, settings, generation, true);
        };
    }
    for (const TimelineSelectionBuckets::TimelineMonth& month : buckets.months) {
        items << [month, settings, generation](ExportScopeScans& manager) {
            return manager.scanMonth(month.year, month.month, settings, generation);
        };
    }
    auto scanned = scanItems(items, generation, kSelectionExported);
    co_return co_await std::move(scanned);
}

Task<ExportScopeScans::BulkResult> ExportScopeScans::scanCollectionRequest(CollectionExportRequest request,
                                                                     ExportSettingsSnapshot settings,
                                                                     qint64 generation)
{
    auto listed = collectionItems(request, generation);
    const std::optional<QList<LibrarySelection>> selections = co_await std::move(listed);
    // A missing value means the requested folder is not in the tree, while an empty list means the
    // request holds no items. The two lead to different messages.
    if (!selections)
        co_return BulkResult{{}, QStringLiteral("That folder no longer exists.")};
    QList<ItemScan> items;
    for (const LibrarySelection& selection : *selections) {
        items << [selection, settings, generation](ExportScopeScans& manager) {
            return manager.scanCollection(selection, settings, generation);
        };
    }
    // Picked before scanning: a folder without albums reports that it has none to export, while
    // one with three albums that queue nothing reports them as already exported.
    auto scanned = scanItems(items, generation,
                             items.isEmpty() ? request.noItemsMessage : request.allExportedMessage);
    co_return co_await std::move(scanned);
}

// Turns a request into the collections to scan, in scan order. Returns nullopt just for a folder
// that the tree does not contain.
Task<std::optional<QList<LibrarySelection>>> ExportScopeScans::collectionItems(CollectionExportRequest request,
                                                                            qint64 generation)
{
    // The ids are already known, so the tree is not loaded, and an id is not checked here for an
    // album that still exists.
    if (request.kind == CollectionExportRequest::Kind::albums)
        co_return albumItems(request.albumIds);
    auto loaded = loadCollectionTree(generation);
    const QList<PhotoCollectionDescriptor> tree = co_await std::move(loaded);
    switch (request.kind) {
    case CollectionExportRequest::Kind::selection: {
        // A selection is resolved against the tree as it is now, which yields favorites first,
        // then albums, then shared albums.
        const CollectionSelectionBuckets buckets = collectionSelectionBuckets(request.selection, tree);
        QList<LibrarySelection> items;
        if (buckets.favorites)
            items << LibrarySelection::favorites();
        items << albumItems(buckets.albumIds);
        for (const QString& id : buckets.sharedAlbumIds)
            items << LibrarySelection::sharedAlbum(id);
        co_return items;
    }
    case CollectionExportRequest::Kind::folder: {
        const std::optional<PhotoCollectionDescriptor> folder
            = PhotoCollectionDescriptor::folder(request.collectionId, tree);
        if (!folder)
            co_return std::nullopt;
        co_return albumItems(PhotoCollectionDescriptor::albumIdentifiers(folder->children));
    }
    case CollectionExportRequest::Kind::favoritesAndAllAlbums:
        co_return QList<LibrarySelection>{LibrarySelection::favorites()}
            + albumItems(PhotoCollectionDescriptor::albumIdentifiers(tree));
    case CollectionExportRequest::Kind::allAlbums:
    // Listed so that the switch names this kind too; such a request has already returned above.
    case CollectionExportRequest::Kind::albums:
        co_return albumItems(PhotoCollectionDescriptor::albumIdentifiers(tree));
    case CollectionExportRequest::Kind::allSharedAlbums: {
        QList<LibrarySelection> items;
        for (const QString& id : PhotoCollectionDescriptor::sharedAlbumIdentifiers(tree))
            items << LibrarySelection::sharedAlbum(id);
        co_return items;
    }
    }
    co_return QList<LibrarySelection>();
}

} // namespace lv
