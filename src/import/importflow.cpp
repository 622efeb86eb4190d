/*
 * Takes one import from waiting for the record stores to its report: check the folder against the
 * history, scan it, match its files to library assets, write the records in bulk, prune, flush and
 * report. body() runs these steps in that order, and they share one Run, which holds the
 * coordinator, the stores and what the start captured. Any co_await can let the import be
 * cancelled or replaced, or the destination change, so the steps test for that again after
 * waiting. A step that can't go on returns an empty or false result or throws, and run() then ends
 * folder access and the import.
 */
#include "import/importflow.h"

#include "destination/exportdestination.h"
#include "import/backupscanner.h"
#include "import/collectionbackupplanner.h"
#include "import/importcoordinator.h"
#include "import/scannedcollections.h"
#include "persistence/reconciliation/backupscanreaderror.h"
#include "persistence/recordstore/recordpersistenceunavailable.h"
#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/async/freeonpool.h"
#include "platform/core/errorsignature.h"
#include "records/collectionbulkimport.h"
#include "records/collectionexportrecordstore.h"
#include "records/collectionreconciliation.h"
#include "records/exportrecordstore.h"
#include "records/timelinebulkimport.h"
#include "records/timelinereconciliation.h"

#include <QScopeGuard>

#include <cerrno>

namespace lv {

namespace {

using Stage = ImportCoordinating::Stage;
using Failure = ImportCoordinating::Failure;

struct Scans {
    QList<BackupScanner::ScannedFile> timeline;
    ScannedCollections collections;
};

// What the scan and the matchings found, for the rebuild.
struct Found {
    Scans scans;
    BackupScanner::MatchResult timeline;
    CollectionPlan collections;
    // Counted right after the scan, because the timeline list is moved into the matcher and can't
    // be counted afterwards.
    qint64 timelineFilesScanned = 0;
    qint64 collectionFilesScanned = 0;
    // Set when album files were found while the album store wasn't ready, or when batches were
    // built but the store wasn't ready to take them. The timeline part goes on in both cases.
    bool collectionsSkipped = false;
};

// The state of one import's task.
class Run {
public:
    // The coordinator must not be null, as its services are read here. The parameter has been
    // moved from by then, so the member is reached through this->.
    Run(QPointer<ImportCoordinator> coordinator, ImportFlow::Context context)
        : coordinator(std::move(coordinator))
        , context(std::move(context))
        , services(this->coordinator->services())
        , timeline(services.timeline)
        , collections(services.collections)
    {
    }

    // The import is still the active one, its generation unmoved, its task not cancelled.
    Task<bool> isCurrent() const
    {
        // The wait comes first and isActive() is read after it, so that the answer describes the
        // state the caller resumes in and not the one before the wait.
        const bool cancelled = co_await isCancelled();
        co_return !cancelled && isActive();
    }
    // Also false once the coordinator or a store is gone: nothing it holds is touched after that.
    bool isActive() const
    {
        return coordinator && timeline && collections
            && coordinator->isCurrentImport(context.id, context.generation);
    }

    std::function<bool()> generationCheck() const
    {
        // Holds its own guarded pointer and number instead of this, so the check stays usable
        // without the Run. It tests the queue generation alone, not the import's id.
        return [coordinator = coordinator, generation = context.generation] {
            return coordinator && coordinator->isQueueGenerationCurrent(generation);
        };
    }
    BackupScanner::StageCallback stageCallback() const
    {
        // Captures this, so the callback must not outlive the Run. The matching coroutines hold a
        // RunPointer across the wait for the matcher, which keeps it valid.
        return [this](const Stage& stage) {
            if (isActive())
                coordinator->setImportStage(stage);
        };
    }
    void setStage(Stage::Kind kind) const
    {
        if (coordinator)
            coordinator->setImportStage(Stage{kind});
    }
    void finish(const std::optional<Failure>& failure, const std::optional<Stage>& stage) const
    {
        // May be called more than once for one import: run() calls it at its end even when a step
        // has already finished the import.
        if (coordinator)
            coordinator->finishImport(context.id, failure, stage);
    }
    void fail(const QString& message, Failure::Cause cause) const
    {
        finish(Failure{Failure::Kind::message, message, cause}, std::nullopt);
    }
    // Needs a live coordinator, so callers log only after a check has shown that the import is
    // still current.
    const Logger& logger() const { return coordinator->logger(); }
    bool destinationIdsChanged() const
    {
        // Compares the stores' present destinations with those captured at the start. It goes
        // through the raw pointers in services, so isActive() has to be true first.
        return services.timeline->configuredDestinationId() != context.timelineDestinationId
            || services.collections->configuredDestinationId() != context.collectionDestinationId;
    }
    // Stopped exactly once, on the URL that was returned; the destination goes
    // no earlier than the coordinator that runs the import.
    void endFolderAccess()
    {
        // The field is emptied before the call, so the second call that run() makes after a
        // failure finds nothing to end.
        const std::optional<QString> folder = std::exchange(accessedFolder, std::nullopt);
        if (folder && coordinator)
            services.destination->endFolderAccess(*folder);
    }

    // The order of these members matters: they are initialized as declared, services from the
    // coordinator and the two store pointers from services.
    QPointer<ImportCoordinator> coordinator;
    const ImportFlow::Context context;
    const ImportCoordinator::Services services;
    // Guarded counterparts of the raw pointers in services: these turn null when a store is
    // deleted, the raw ones don't.
    const QPointer<ExportRecordStore> timeline;
    const QPointer<CollectionExportRecordStore> collections;
    // Set while folder access is held and empty otherwise.
    std::optional<QString> accessedFolder;
};

using RunPointer = std::shared_ptr<Run>;

template <class Store>
RecordStoreIdentity<Store> identityOf(const Store& store)
{
    return RecordStoreIdentity<Store>::of(store);
}

template <class Store>
Task<void> settle(QPointer<Store> store)
{
    // Loops because the store may be configured again by the time a wait returns. It also stops
    // when the store is gone or the task is cancelled, so returning doesn't mean that the store is
    // ready.
    while (store && (store->configurationPending() || store->state() == RecordStoreState::loading)
           && !co_await isCancelled()) {
        auto settled = store->waitUntilSettled();
        co_await std::move(settled);
    }
}

// Throws CancellationError when the import is no longer current.
Task<void> ensureCurrent(const Run& run)
{
    // The Run is taken by reference, so the caller must keep it alive until this has been awaited.
    co_await checkCancellation();
    if (!run.isActive())
        throw CancellationError();
}

Task<Scans> scanBoth(QString root, std::shared_ptr<const BackupDirectoryReading> reader)
{
    // The detached work is stopped through this flag. Both the work and the cancellation handler
    // share ownership of it, so neither depends on this coroutine's frame for it.
    auto cancelled = std::make_shared<BackupScanner::CancelFlag>(false);
    auto scanning = detached(TaskPriority::utility, [root, reader, cancelled] {
        Scans scans;
        // Both scans read the same flag, so a cancellation during the first one reaches the second
        // as well.
        scans.timeline = BackupScanner::scanTimeline(root, *reader, *cancelled);
        scans.collections = BackupScanner::scanCollections(root, *reader, *cancelled);
        return scans;
    });
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto guarded = withCancellationHandler(std::move(scanning), [cancelled] { cancelled->store(true); });
    co_return co_await std::move(guarded);
}

// Whether the import may go on: false when it finished or ended here.
Task<bool> prepare(RunPointer run, bool& presenceUnconfirmed)
{
    const ImportCoordinator::Services& services = run->services;
    auto timelineSettled = settle(run->timeline);
    co_await std::move(timelineSettled);
    auto collectionsSettled = settle(run->collections);
    co_await std::move(collectionsSettled);
    // settle() also returns on cancellation or when a store is gone, so this has to come before
    // the stores are read through the raw pointers.
    if (!co_await run->isCurrent())
        co_return false;
    // Nothing is finished here: run() ends the import with neither a failure nor a stage.
    if (run->destinationIdsChanged()) {
        run->logger().info("Import abandoned: the destination changed while its history loaded");
        co_return false;
    }
    // Only the timeline store has to be ready. An album store that isn't leads to a timeline-only
    // import later on.
    if (const RecordStoreState state = services.timeline->state(); state != RecordStoreState::ready) {
        run->logger().error("Cannot import: timeline record store state=%{public}s (need .ready)", toRawValue(state));
        run->fail(QString::fromUtf8(run->context.verifyAgainstHistory ? ImportCoordinator::kShortRefusal
                                                                      : ImportFlow::kHistoryUnavailable),
                  Failure::Cause::historyUnavailable);
        co_return false;
    }
    // Kept in the Run before it is tested, so that every way out, a thrown error included, ends
    // the access through endFolderAccess().
    run->accessedFolder = services.destination->accessedFolderURL();
    if (!run->accessedFolder) {
        run->logger().error("Failed to acquire security-scoped access for import");
        run->fail(QString::fromUtf8(ImportFlow::kNoFolderAccess), Failure::Cause::backupUnreadable);
        co_return false;
    }
    // Without a check against the history nothing is known about its files, so the answer stays
    // unconfirmed. scanAndMatch() needs that to decide whether an empty folder is a failure.
    presenceUnconfirmed = true;
    if (!run->context.verifyAgainstHistory)
        co_return true;
    const QString& root = run->context.root;
    const auto access = services.destination->readingAccess(run->context.generation);
    auto timelineCheck = TimelineReconciliation::reconcileWithDisk(*services.timeline, root, access,
                                                                   run->generationCheck());
    const std::optional<bool> timeline = co_await std::move(timelineCheck);
    auto checked = ensureCurrent(*run);
    co_await std::move(checked);
    // The result has three values, and an empty optional doesn't equal true. Only a definite yes
    // skips the album check; both no and no answer go on to it.
    if (timeline == true) {
        presenceUnconfirmed = false;
        co_return true;
    }
    auto collectionCheck = CollectionReconciliation::reconcileWithDisk(*services.collections, root, access,
                                                                       run->generationCheck());
    const std::optional<bool> collections = co_await std::move(collectionCheck);
    auto checkedAgain = ensureCurrent(*run);
    co_await std::move(checkedAgain);
    // The timeline answered no or nothing at this point. The import is skipped when the albums
    // answer no, or when they give no answer and the timeline said no. With no answer from either
    // it goes on, as it does when the albums answer yes.
    if (collections == false || (!collections && timeline == false)) {
        run->logger().info("Import skipped: none of the export history's files are in %{private,mask.hash}s", root);
        run->coordinator->setPreviousBackupMissing(true);
        run->finish(std::nullopt, std::nullopt);
        co_return false;
    }
    // The albums answered yes or nothing here, so having a value means that the history's files
    // were found.
    presenceUnconfirmed = !collections.has_value();
    co_return true;
}

qint64 filesIn(const ScannedCollections& scanned)
{
    // Adds up the files of the directories, not the directories: two of them with 3 and 4 files
    // give 7.
    qint64 files = 0;
    for (const ScannedCollectionDirectory& directory : scanned.directories)
        files += directory.files.size();
    return files;
}

Task<void> matchCollections(RunPointer run, Found& found, BackupScanner::FingerprintCache& cache)
{
    const ImportCoordinator::Services& services = run->services;
    CollectionExportRecordStore& collections = *services.collections;
    // Not a failure: the flag makes the report say that the albums were left out, and the matched
    // timeline files are still imported.
    if (collections.state() != RecordStoreState::ready) {
        run->logger().error("Album history isn't ready (state=%{public}s); importing the timeline only",
                            toRawValue(collections.state()));
        found.collectionsSkipped = true;
        co_return;
    }
    auto loadingTree = services.library->loadCollectionTree();
    QList<PhotoCollectionDescriptor> tree = co_await std::move(loadingTree);
    auto checked = ensureCurrent(*run);
    co_await std::move(checked);
    // The reference was taken before the wait, but ensureCurrent() has just shown that the store
    // still exists. While a configuration is pending no stored placements are handed over.
    const QList<ExportPlacement> stored
        = collections.configurationPending() ? QList<ExportPlacement>() : collections.storedPlacements().values();
    // The cache is the one the timeline matching was given, so fingerprints made there can serve
    // again. The lambda lets the matcher ask during its work whether the import is still active.
    auto matching = BackupScanner::matchCollectionFiles(
        found.scans.collections, std::move(tree), stored, *services.library, cache,
        [run] { return run->isActive(); }, run->stageCallback());
    found.collections = co_await std::move(matching);
    auto checkedAgain = ensureCurrent(*run);
    co_await std::move(checkedAgain);
}

// Scans and matches; none when the import finished or ended on the way.
Task<std::optional<Found>> scanAndMatch(RunPointer run, bool presenceUnconfirmed)
{
    run->setStage(Stage::Kind::scanningBackupFolder);
    co_await checkCancellation();
    Found found;
    auto scanning = scanBoth(run->context.root, run->services.reader);
    found.scans = co_await std::move(scanning);
    // Tested before anything is counted, so that what a cancelled scan returned isn't taken for
    // the folder's contents.
    co_await checkCancellation();
    if (!run->isActive())
        co_return std::nullopt;
    found.timelineFilesScanned = found.scans.timeline.size();
    found.collectionFilesScanned = filesIn(found.scans.collections);
    // An empty scan is a failure only if the caller asked for that and the history's files weren't
    // confirmed. One album file is enough to go on: with 0 timeline files and 1 album file the
    // import continues.
    if (presenceUnconfirmed && run->context.reportNoBackupFound && found.timelineFilesScanned == 0
        && found.collectionFilesScanned == 0) {
        run->finish(Failure{Failure::Kind::noBackupFound, {}}, std::nullopt);
        co_return std::nullopt;
    }
    run->setStage(Stage::Kind::readingPhotosLibrary);
    // Used by both matchings, so it has to live until the second one is done.
    BackupScanner::FingerprintCache cache;
    // Handed over whole: the matcher frees the scanned list once it has grouped it.
    auto matching = BackupScanner::matchTimelineFiles(std::move(found.scans.timeline), *run->services.library, &cache,
                                                      run->stageCallback());
    found.timeline = co_await std::move(matching);
    auto checked = ensureCurrent(*run);
    co_await std::move(checked);
    // Without album files the library's collection tree isn't loaded, and the album store's state
    // isn't looked at here.
    if (found.collectionFilesScanned > 0) {
        auto collections = matchCollections(run, found, cache);
        co_await std::move(collections);
    }
    // A fingerprint per library asset: half a second to free on the main thread.
    auto freeing = freeOnPool(std::move(cache), FreedHeap::returned);
    co_await std::move(freeing);
    co_return found;
}

QList<ExportRecord> timelineRecords(const QList<BackupScanner::MatchedExportFile>& matched, Date importDate)
{
    QList<ExportRecord> records;
    records.reserve(matched.size());
    for (const BackupScanner::MatchedExportFile& match : matched) {
        // One record per file: two files matched to the same asset give two records with the same
        // id, which aren't merged here.
        ExportRecord record;
        record.id = match.asset.id;
        record.year = match.file.year;
        record.month = match.file.month;
        // The month is padded to two digits: year 2024 and month 3 give "2024/03/".
        record.relPath = QStringLiteral("%1/%2/").arg(match.file.year).arg(match.file.month, 2, 10, QLatin1Char('0'));
        record.variants.insert(match.variant, ExportVariantRecord{match.file.filename, ExportStatus::done, importDate,
                                                                   std::nullopt, match.file.subfolder, std::nullopt});
        records.append(std::move(record));
    }
    return records;
}

// Throws CancellationError unless the import and both stores are as they were.
void ensureUnchanged(const Run& run)
{
    // The order matters: isActive() shows that the stores still exist before their destinations
    // are read.
    if (!run.isActive() || run.destinationIdsChanged())
        throw CancellationError();
}

struct Rebuilt {
    // Kept after the import because report() counts from them what the store has recorded.
    QList<CollectionImportBatch> batches;
    // The state seen when the albums were to be written. pruneAndFlush() and report() use this and
    // not a later state to tell whether album records were imported.
    RecordStoreState collectionStateAtRebuild = RecordStoreState::unconfigured;
};

// A record per matched file and a batch per adoption, all with one export date.
struct BuiltRecords {
    QList<ExportRecord> timeline;
    QList<CollectionImportBatch> batches;
};

// Tens of milliseconds for a large backup: built off the main thread.
Task<BuiltRecords> buildRecords(const Found& found, Date importDate)
{
    // The lambda takes copies, so the work doesn't reach into found from another thread. Copying a
    // QList shares its data until one side changes it.
    auto building = detached(TaskPriority::utility, [matched = found.timeline.matched,
                                                     adoptions = found.collections.adoptions, importDate] {
        BuiltRecords built{timelineRecords(matched, importDate), {}};
        for (const CollectionAdoption& adoption : adoptions)
            built.batches.append(CollectionBackupPlanner::records(adoption, importDate));
        return built;
    });
    co_return co_await std::move(building);
}

// One bulk import inside the store's admission. The store may go while it
// runs: it is left, and its log checked, only if it is still there.
template <class Store, class Items>
Task<void> admittedBulkImport(QPointer<Store> store, Items items,
                              Task<void> (*bulkImport)(Store&, Items, BulkImportPoolStepHook))
{
    // The store must exist on entry, as it is used here without a test. Callers check that just
    // before.
    store->mutationAdmission().enter();
    {
        // Runs on an exception too, so a failed import doesn't leave the store's admission
        // entered.
        const auto leave = qScopeGuard([store] {
            if (store)
                store->mutationAdmission().leave();
        });
        auto importing = bulkImport(*store, std::move(items), {});
        co_await std::move(importing);
    }
    // The inner block has ended, so the admission has been left before the log is looked at. A
    // failed import throws past this line.
    if (store)
        store->checkpointIfLogIsLarge();
}

Task<Rebuilt> rebuild(RunPointer run, Found& found)
{
    run->setStage(Stage::Kind::rebuildingLocalState);
    ensureUnchanged(*run);
    ExportRecordStore& timeline = *run->timeline;
    // Taken before the records are built, so that a reset while they are is seen too.
    const auto timelineIdentity = identityOf(timeline);
    auto building = buildRecords(found, Date::now());
    BuiltRecords built = co_await std::move(building);
    QList<ExportRecord> records = std::move(built.timeline);
    Rebuilt rebuilt;
    rebuilt.batches = std::move(built.batches);
    // Building took a wait, during which the import could end or a store move to another
    // destination. Nothing has been written yet, so stopping here leaves the history as it was.
    ensureUnchanged(*run);

    auto timelineCleanups = timeline.awaitCancellationCleanups();
    co_await std::move(timelineCleanups);
    ensureUnchanged(*run);
    // The destination can be the same again after a reset, so the identity is compared as well as
    // the ids.
    if (identityOf(timeline) != timelineIdentity)
        throw CancellationError();
    // Unlike the cancellations above this is shown to the user: causeOf() turns it into
    // historyUnavailable.
    if (timeline.state() != RecordStoreState::ready)
        throw RecordPersistenceUnavailable();
    // The list is copied, which shares its data, and kept here so that it can be freed on the pool
    // at the end.
    auto importing = admittedBulkImport(run->timeline, records, &TimelineBulkImport::bulkImport);
    co_await std::move(importing);
    // Both stores are dereferenced next, so their existence is tested at once; the full check
    // follows after the cleanups.
    if (!run->timeline || !run->collections)
        throw CancellationError();

    CollectionExportRecordStore& collections = *run->collections;
    const auto collectionIdentity = identityOf(collections);
    auto collectionCleanups = collections.awaitCancellationCleanups();
    co_await std::move(collectionCleanups);
    ensureUnchanged(*run);
    // The timeline is compared again, because it could also have been reset during its own import
    // or the wait for the album cleanups.
    if (identityOf(timeline) != timelineIdentity || identityOf(collections) != collectionIdentity)
        throw CancellationError();
    rebuilt.collectionStateAtRebuild = collections.state();
    if (rebuilt.collectionStateAtRebuild == RecordStoreState::ready) {
        auto importingCollections
            = admittedBulkImport(run->collections, rebuilt.batches, &CollectionBulkImport::bulkImport);
        co_await std::move(importingCollections);
    } else if (!rebuilt.batches.isEmpty()) {
        // Only batches that couldn't be written count as skipped. With none there was nothing to
        // lose, and the flag stays as it was.
        found.collectionsSkipped = true;
    }
    auto freeing = freeOnPool(std::move(records), FreedHeap::returned);
    co_await std::move(freeing);
    co_return rebuilt;
}

// Prunes and flushes both stores; none when the import ended on the way.
Task<std::optional<PruneResult>> pruneAndFlush(RunPointer run, const Rebuilt& rebuilt)
{
    // An empty result makes body() leave without a report, and run() then ends the import.
    if (!co_await run->isCurrent())
        co_return std::nullopt;
    run->setStage(Stage::Kind::reconcilingDiskState);
    co_await checkCancellation();
    const ImportCoordinator::Services& services = run->services;
    const QString& root = run->context.root;
    const auto access = services.destination->readingAccess(run->context.generation);
    auto timelinePruning = TimelineReconciliation::pruneMissing(*services.timeline, root, access,
                                                                run->generationCheck());
    const PruneResult timeline = co_await std::move(timelinePruning);
    auto checked = ensureCurrent(*run);
    co_await std::move(checked);
    // Read before the pruning, for the decision about flushing below.
    const RecordStoreState collectionStateAtPruning = services.collections->state();
    auto collectionPruning = CollectionReconciliation::pruneMissing(*services.collections, root, access,
                                                                    run->generationCheck());
    const PruneResult collections = co_await std::move(collectionPruning);
    auto checkedAgain = ensureCurrent(*run);
    co_await std::move(checkedAgain);
    auto timelineFlushed = services.timeline->flushRecords();
    co_await std::move(timelineFlushed);
    // From here on only isActive() is tested between the steps, not the task's own cancellation.
    if (!run->isActive())
        co_return std::nullopt;
    // Either state is reason enough to flush: a store that wasn't ready at the rebuild but was at
    // the pruning may have lost records to it.
    if (rebuilt.collectionStateAtRebuild == RecordStoreState::ready
        || collectionStateAtPruning == RecordStoreState::ready) {
        auto collectionsFlushed = services.collections->flushRecords();
        co_await std::move(collectionsFlushed);
        if (!run->isActive())
            co_return std::nullopt;
    }
    co_return PruneResult{timeline.prunedVariants + collections.prunedVariants,
                          timeline.prunedRecords + collections.prunedRecords};
}

// The report's part that comes from what was found, taken so that the files
// themselves can go before the pruning.
struct FoundCounts {
    ImportReport report;
    // Also when the collections were skipped, for the log.
    qsizetype unrecognizedFolders = 0;

    static FoundCounts of(const Found& found, const QString& root)
    {
        FoundCounts counts;
        counts.report.matchedCount = found.timeline.matched.size();
        counts.report.ambiguousCount = found.timeline.ambiguous.size();
        // The slash keeps a sibling folder from matching: with root "/a/b" the prefix is "/a/b/",
        // so "/a/b/2024/x.jpg" becomes "2024/x.jpg" while "/a/bc/x.jpg" stays whole. A root that
        // ends in a slash doesn't get a second one.
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        for (const BackupScanner::ScannedFile& file : found.timeline.ambiguous)
            counts.report.ambiguousFiles.append(file.url.startsWith(prefix) ? file.url.mid(prefix.size()) : file.url);
        counts.report.unmatchedCount = found.timeline.unmatched.size();
        // Timeline files only; album files are counted in the next field.
        counts.report.totalScanned = found.timelineFilesScanned;
        counts.report.collectionFilesScanned = found.collectionFilesScanned;
        counts.report.unrecognizedCollectionFolders
            = found.collectionsSkipped ? QStringList() : found.collections.unrecognizedFolders;
        counts.report.collectionsSkipped = found.collectionsSkipped;
        counts.unrecognizedFolders = found.collections.unrecognizedFolders.size();
        return counts;
    }
};

void report(Run& run, const FoundCounts& found, const Rebuilt& rebuilt, const PruneResult& pruned)
{
    // Nothing here waits, so the pointers that pruneAndFlush() tested last are used without
    // another test.
    const ImportCoordinator::Services& services = run.services;
    ImportReport result = found.report;
    result.prunedVariants = pruned.prunedVariants;
    result.prunedRecords = pruned.prunedRecords;
    // Asks the store what it has recorded for the batches instead of counting matched files. The
    // answer is 0 when the albums weren't written.
    result.collectionMatchedCount = rebuilt.collectionStateAtRebuild == RecordStoreState::ready
        ? CollectionBulkImport::recordedVariantCount(*services.collections, rebuilt.batches)
        : 0;
    // Handed over before the done stage is set, so that whoever reacts to that stage finds the
    // result in place.
    run.coordinator->host().setImportResult(result);
    services.timeline->checkpointIfNeeded(false);
    services.collections->checkpointIfNeeded(false);
    run.finish(std::nullopt, Stage{Stage::Kind::done});
    run.logger().info("Import complete: %ld matched, %ld ambiguous, %ld unmatched out of %ld scanned; %ld of %ld "
                      "collection files recorded, %ld unrecognized collection folders%{public}s; pruned %ld variants "
                      "and %ld records",
                      result.matchedCount, result.ambiguousCount, result.unmatchedCount, result.totalScanned,
                      result.collectionMatchedCount, result.collectionFilesScanned,
                      found.unrecognizedFolders,
                      result.collectionsSkipped ? QStringLiteral(" (album history unavailable)") : QString(),
                      result.prunedVariants, result.prunedRecords);
}

Task<void> body(RunPointer run)
{
    // The import may have been cancelled or replaced before its task first ran.
    if (!co_await run->isCurrent())
        co_return;
    bool presenceUnconfirmed = true;
    auto prepared = prepare(run, presenceUnconfirmed);
    if (!co_await std::move(prepared))
        co_return;
    auto matching = scanAndMatch(run, presenceUnconfirmed);
    std::optional<Found> found = co_await std::move(matching);
    if (!found)
        co_return;
    auto rebuilding = rebuild(run, *found);
    const Rebuilt rebuilt = co_await std::move(rebuilding);
    // Has to come before the next step, which moves the found files away to be freed.
    const FoundCounts counts = FoundCounts::of(*found, run->context.root);
    auto freeing = freeOnPool(std::move(*found), FreedHeap::returned);
    co_await std::move(freeing);
    auto pruning = pruneAndFlush(run, rebuilt);
    const std::optional<PruneResult> pruned = co_await std::move(pruning);
    if (pruned)
        report(*run, counts, rebuilt, *pruned);
}

// What stopped the import, for the advice the sheet gives with its message.
Failure::Cause causeOf(const std::exception& failure)
{
    if (const auto* scan = dynamic_cast<const BackupScanReadError*>(&failure)) {
        // A reason that matches no case falls through to the tests below.
        switch (scan->reason()) {
        case BackupScanReadError::Reason::unreadable:
            return Failure::Cause::backupUnreadable;
        case BackupScanReadError::Reason::notAFolder:
            return Failure::Cause::notAFolder;
        case BackupScanReadError::Reason::nestedTooDeep:
            return Failure::Cause::nestedTooDeep;
        }
    }
    if (dynamic_cast<const RecordPersistenceUnavailable*>(&failure))
        return Failure::Cause::historyUnavailable;
    // Null for an exception that isn't an Error; the loop then finds nothing and the cause is
    // other.
    const auto* error = dynamic_cast<const Error*>(&failure);
    // Errors of a drive that went away or of a folder that may no longer be opened.
    for (const int away : {ENOENT, ENOTCONN, ENODEV, ENXIO, EIO, ESTALE, EACCES, EPERM}) {
        // The whole chain is searched, so a system error wrapped in another error still counts.
        if (error && error->chainContainsPosix(away))
            return Failure::Cause::backupUnreadable;
    }
    return Failure::Cause::other;
}

// The import failure handler.
Task<void> handleFailure(RunPointer run, std::exception_ptr failure)
{
    run->endFolderAccess();
    // Asked before the rethrow because C++ doesn't allow co_await inside a catch handler.
    const bool current = co_await run->isCurrent();
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        // A cancellation can reach a current import: ensureUnchanged() throws one when only a
        // destination id has changed. It ends without a failure message.
        if (current) {
            run->logger().info("Import task cancelled");
            run->finish(std::nullopt, std::nullopt);
        }
    } catch (const std::exception& error) {
        if (current) {
            run->logger().error("Import failed: %{private,mask.hash}s [%{public}s]", describeError(error),
                                errorSignature(error));
            run->fail(QStringLiteral("Import failed: ") + describeError(error), causeOf(error));
        }
    } catch (...) {
        if (current) {
            run->logger().error("Import failed with an exception of an unknown type");
            run->fail(QStringLiteral("Import failed: an unexpected error occurred."), Failure::Cause::other);
        }
    }
}

} // namespace

Task<void> ImportFlow::run(QPointer<ImportCoordinator> coordinator, Context context)
{
    // Run's constructor reads from the coordinator, so a null one has to be turned away first.
    if (!coordinator)
        co_return;
    const RunPointer run = std::make_shared<Run>(std::move(coordinator), std::move(context));
    std::exception_ptr failure;
    try {
        auto importing = body(run);
        co_await std::move(importing);
    } catch (...) {
        // Whatever went wrong, the import ends: a running one refuses exports and holds Auto Export.
        failure = std::current_exception();
    }
    // Handled outside the catch block, where waiting is allowed; the exception was kept for this.
    if (failure) {
        auto handling = handleFailure(run, failure);
        co_await std::move(handling);
    }
    run->endFolderAccess();
    // Ends an import whose steps returned without finishing it, such as one whose destination
    // changed while the history loaded.
    run->finish(std::nullopt, std::nullopt);
}

} // namespace lv
