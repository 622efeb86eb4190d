// Auto Export manager figures over real state files: recording 100,000 failures of
// one run with the save, pruning 100,000 retry entries of which one is exported,
// and the retry gate at 100,000 entries.
#include "autoexport/autosyncexportrunning.h"
#include "autoexport/autosyncimportproviding.h"
#include "autoexport/autosyncmanager.h"
#include "autoexport/filebackedautosyncrunsummarystore.h"
#include "autoexport/filebackedautosyncstatestore.h"
#include "autoexport/userdefaultsautoexportscopestore.h"
#include "benchsupport.h"
#include "destination/autosyncdestinationproviding.h"
#include "persistence/autoexport/productionautosyncmetadatafileio.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "persistence/recordlog/exportrecordsnapshot.h"
#include "persistence/recordlog/snapshotcoding.h"
#include "photolibrary/autosyncphotosauthorizationproviding.h"
#include "photolibrary/photolibrarychangeproviding.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "records/recordstorerouter.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace lv {
namespace {

constexpr int kEntries = 100000;
// The snapshot's stable id and the folder name under both the state files and the history. All
// three must agree for a manager to find what the fixture wrote.
const QString kDestination = QStringLiteral("D");
// The manual clock stands here and the entries are dated from here, so results do not depend on
// when the benchmark runs.
const Date kNow(800000000.0);

// Nothing runs: Auto Export stays switched off, so only the bookkeeping is measured.
class IdleEnvironment : public AutoSyncExportRunning,
                        public AutoSyncImportProviding,
                        public AutoSyncDestinationProviding,
                        public AutoSyncPhotosAuthorizationProviding,
                        public PhotoLibraryChangeProviding {
public:
    BridgePublisher<ExportRunState> runStatePublisher() const override { return runState.publisher(); }
    BridgePublisher<ExportVersionSelection> versionSelectionPublisher() const override
    {
        return selection.publisher();
    }
    // Shares its bridge with exportBlockedPublisher: both read false, and setting the flag would
    // change both at once.
    BridgePublisher<bool> convertHEICToJPEGPublisher() const override { return flag.publisher(); }
    Task<ExportRunSummary> runExport(ExportRunContext) override { co_return ExportRunSummary{}; }
    void cancelAutomaticRun() override {}
    BridgePublisher<bool> exportBlockedPublisher() const override { return flag.publisher(); }
    // Calls the handler before returning, so a subscriber knows the available destination at once.
    // Nothing is kept, and no later change is ever announced.
    ObservableSubscription subscribe(Handler handler) override
    {
        DestinationSnapshot snapshot;
        snapshot.stableId = kDestination;
        snapshot.isAvailable = true;
        handler(snapshot);
        return {};
    }
    BridgePublisher<bool> isAuthorizedPublisher() const override { return authorized.publisher(); }
    void refreshAuthorizationStatus() override {}
    // Drops the receiver, so no library change can reach the manager during a measurement.
    ObservableSubscription changes(Receiver) override { return {}; }

    ObservableValueBridge<ExportRunState> runState{ExportRunState::idle()};
    ObservableValueBridge<ExportVersionSelection> selection{ExportVersionSelection::edited};
    ObservableValueBridge<bool> flag{false};
    ObservableValueBridge<bool> authorized{true};
};

QString assetId(int index)
{
    // Eight hexadecimal digits padded with zeros, then upper case: index 255 gives
    // 000000FF-0000-L0-001. The fixed width keeps every id the same length and distinct.
    return QStringLiteral("%1-0000-L0-001").arg(index, 8, 16, QChar(u'0')).toUpper();
}

// One month for every entry, so entries differ by asset alone. It agrees with the year, month and
// path of the record that writeHistory stores.
ExportPlacement timelinePlacement()
{
    ExportPlacement placement;
    placement.kind = ExportPlacement::Kind::timeline;
    placement.id = QStringLiteral("timeline:2024-03");
    placement.relativePath = QStringLiteral("2024/03/");
    return placement;
}

class Fixture {
public:
    Fixture()
    {
        // The snapshot has to be on disk before the store is configured, since configuring is what
        // loads it.
        writeHistory(recordsRoot);
        timeline = bench::makeRecordStore<ExportRecordStore>(recordsRoot);
        collections = bench::makeRecordStore<CollectionExportRecordStore>(recordsRoot);
        router = std::make_unique<RecordStoreRouter>(*timeline, *collections);
        timeline->configure(kDestination);
        // Loading finishes through events. Leaving earlier would let a manager ask a store that
        // does not yet know asset 0 as exported.
        while (timeline->state() == RecordStoreState::loading || timeline->configurationPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // All four scopes are on, so no entry falls outside the chosen scopes.
        scopes.persist({true, true, true, true});
    }

    // A manager attached to the state folder as it is now.
    std::unique_ptr<AutoSyncManager> attach()
    {
        // Each call makes a new manager over the files as they stand, so callers write or remove
        // state files first and attach afterwards.
        auto manager = std::make_unique<AutoSyncManager>();
        AutoSyncEnvironment environment;
        environment.exportRunner = &idle;
        environment.destination = &idle;
        environment.scopes = &scopes;
        environment.photos = &idle;
        environment.importing = &idle;
        environment.dirtyStateStore = std::make_shared<FileBackedAutoSyncDirtyStateStore>(base, io);
        // The same store object that writeRetryState saves through, while the other two state
        // stores are made anew for each manager.
        environment.retryStateStore = retryStore;
        environment.runSummaryStore = std::make_shared<FileBackedAutoSyncRunSummaryStore>(base, io);
        // Nobody keeps a handle to this clock, so it stays at kNow and no timer falls due during a
        // measurement.
        environment.clock = std::make_shared<SystemAutoSyncClock>(std::make_shared<ManualClock>(kNow));
        environment.photosAuthorization = &idle;
        // The enabled key is never set in these defaults, which is what keeps Auto Export off.
        environment.userDefaults = &defaults;
        // Through the router the manager can look up whether an entry's version has been exported,
        // which pruning depends on.
        environment.records = router.get();
        manager->attach(environment);
        return manager;
    }

    void writeRetryState(const AutoSyncRetryState& state) { retryStore->save(state, kDestination); }
    // Removes the destination's whole state folder, so the next manager starts without retry
    // entries or an earlier run summary.
    void removeStateFiles() { QDir(base + u'/' + kDestination).removeRecursively(); }
    qint64 retryFileSize() const { return QFileInfo(base + u'/' + kDestination + u"/retryState.json"_qs).size(); }

    // One timeline record of asset 0 whose original is exported, in the history's snapshot.
    static void writeHistory(const QString& recordsRoot)
    {
        ExportRecord record;
        record.id = assetId(0);
        record.year = 2024;
        record.month = 3;
        record.relPath = QStringLiteral("2024/03/");
        record.variants[ExportVariant::original]
            = {QStringLiteral("IMG_0000.HEIC"), ExportStatus::done, kNow, std::nullopt, std::nullopt, std::nullopt};
        // QFile does not create missing folders.
        QDir().mkpath(recordsRoot + u'/' + kDestination);
        QFile snapshot(recordsRoot + u'/' + kDestination + u"/export-records.json"_qs);
        snapshot.open(QIODevice::WriteOnly);
        // The map key must equal the record's own id. The file is closed when the function
        // returns, so the bytes are written out before the store opens it.
        snapshot.write(encodeSnapshot(ExportRecordSnapshot{{{record.id, record}}}));
    }

private:
    // Declaration order matters here: both paths are built from root, the retry store needs base
    // and io, and scopes refers to defaults. Moving one above what it uses would read an
    // unconstructed member.
    QTemporaryDir root;
    const QString base = root.path() + u"/AutoSync/destinations"_qs;
    const QString recordsRoot = root.path() + u"/ExportRecords"_qs;
    std::shared_ptr<const AutoSyncMetadataFileIO> io = std::make_shared<ProductionAutoSyncMetadataFileIO>();
    std::shared_ptr<FileBackedAutoSyncRetryStateStore> retryStore
        = std::make_shared<FileBackedAutoSyncRetryStateStore>(base, io);
    InMemoryUserDefaults defaults;
    UserDefaultsAutoExportScopeStore scopes{defaults};
    IdleEnvironment idle;
    std::unique_ptr<ExportRecordStore> timeline;
    std::unique_ptr<CollectionExportRecordStore> collections;
    // Declared after the two stores it refers to, so it is destroyed before them.
    std::unique_ptr<RecordStoreRouter> router;
};

// Every failure has its own asset id, so none can merge with another: indices 1 to 100,000 give
// exactly kEntries entries, the number recordRetryFailures checks.
QList<ExportRunFailureDetail> failures()
{
    QList<ExportRunFailureDetail> failures;
    failures.reserve(kEntries);
    // From asset 1 on: asset 0 is exported, and its entry would be pruned at once.
    for (int index = 1; index <= kEntries; ++index)
        failures.append({assetId(index), timelinePlacement(), ExportVariant::original,
                         AutoSyncFailureCategory::iCloudTransient, QStringLiteral("PhotoLibrary:3169"),
                         QStringLiteral("The item could not be downloaded."), kNow});
    return failures;
}

// Starts at asset 0, unlike failures(): that is the one asset the history holds as exported, so
// exactly one of the 100,000 entries can be pruned. The last date of each entry lies 30 s after
// kNow.
AutoSyncRetryState retryState()
{
    QList<AutoSyncRetryState::Item> items;
    for (int index = 0; index < kEntries; ++index)
        items.append({{QStringLiteral("timeline"), assetId(index), QStringLiteral("original")},
                      {AutoSyncFailureCategory::iCloudTransient, QStringLiteral("PhotoLibrary:3169"), 1, kNow, kNow,
                       kNow.addingSeconds(30)}});
    return AutoSyncRetryState::fromItems(std::move(items));
}

// One run's end with 100,000 failures: the retry entries are recorded and saved
// (the run summary, which holds the same failures, is saved too).
void recordRetryFailures(benchmark::State& state)
{
    // Built once outside the loop; the iterations share its stores and history, and only the state
    // files and the manager are renewed.
    Fixture fixture;
    const QList<ExportRunFailureDetail> failed = failures();
    for (auto _ : state) {
        state.PauseTiming();
        // Must come before attach(), or the new manager would load the entries saved by the
        // previous iteration and update them instead of adding them.
        fixture.removeStateFiles();
        auto manager = fixture.attach();
        ExportRunContext context;
        context.runId = QUuid::createUuid();
        context.source = ExportRunSource::autoSync;
        context.scope = ExportRunScope::timelineFullLibrary();
        // Announced untimed with the same context that the summary carries, so the completion
        // below ends a run the manager knows.
        manager->dispatch(AutoSyncEvent::ExportRunStarted{context, kDestination});
        ExportRunSummary summary;
        summary.context = context;
        summary.result = ExportRunResult::failed;
        summary.failures = failed;
        state.ResumeTiming();
        // The one timed statement: recording the failures and saving the files happen inside this
        // dispatch.
        manager->dispatch(AutoSyncEvent::AutoSyncRunCompleted{summary, kDestination});
        state.PauseTiming();
        // Guards the figure: a manager that dropped failures would look faster than it is.
        if (manager->currentRetryState().size() != kEntries) {
            state.SkipWithError("not every failure was recorded");
            break;
        }
        // Destroyed while the timing is paused. Left to the end of the scope, freeing 100,000
        // entries would fall after ResumeTiming and be counted.
        manager.reset();
        state.ResumeTiming();
    }
    // Files are removed at the start of an iteration, not at its end, so those of the last one are
    // still here to be sized.
    state.counters["retry_file_bytes"] = double(fixture.retryFileSize());
}
// Real time includes waiting for the disk, which CPU time would leave out. The fixed count limits
// how often the long untimed setup is repeated.
BENCHMARK(recordRetryFailures)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The end of a manual export prunes: 100,000 entries, one of them exported.
void pruneDoneRetryEntries(benchmark::State& state)
{
    Fixture fixture;
    const AutoSyncRetryState entries = retryState();
    for (auto _ : state) {
        state.PauseTiming();
        // Written again for each iteration, because the previous one pruned asset 0 and would
        // leave nothing to remove.
        fixture.writeRetryState(entries);
        auto manager = fixture.attach();
        // Puts the manager into a state other than idle first, untimed, so that the timed event is
        // a change to idle and thus the end of an export.
        manager->dispatch(AutoSyncEvent::ExportRunStateChanged{{std::nullopt, true, false}});
        state.ResumeTiming();
        manager->dispatch(AutoSyncEvent::ExportRunStateChanged{ExportRunState::idle()});
        state.PauseTiming();
        // 99,999 entries must remain: fewer would mean that unexported ones were lost, and 100,000
        // that nothing was pruned.
        if (manager->currentRetryState().size() != kEntries - 1) {
            state.SkipWithError("the exported entry was not pruned");
            break;
        }
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(pruneDoneRetryEntries)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void retryGate(benchmark::State& state)
{
    Fixture fixture;
    // Saved before attaching, so the manager starts with all the entries loaded.
    fixture.writeRetryState(retryState());
    auto manager = fixture.attach();
    const ExportPlacement placement = timelinePlacement();
    // Half of the asked versions have an entry.
    QStringList ids;
    // Ids are built ahead so that formatting them is not timed. The step of 193 spreads them from
    // 0 to 1023 * 193 = 197,439, without wrapping at 200,000. Indices up to 518 give at most
    // 99,974 and lie within the entries; the other 505 lie beyond them.
    for (int index = 0; index < 1024; ++index)
        ids.append(assetId(index * 193 % (kEntries * 2)));
    qsizetype next = 0;
    for (auto _ : state) {
        // Keeps the compiler from dropping a call whose answer is not used. The time asked about
        // is 30 s before the entries' last date.
        benchmark::DoNotOptimize(
            manager->isEligibleForAutoExport(ids[next], placement, ExportVariant::original, kNow));
        // Goes round the 1,024 ids, so the lookups do not keep hitting the same entry.
        next = (next + 1) % ids.size();
    }
}
BENCHMARK(retryGate)->Unit(benchmark::kNanosecond);

} // namespace
} // namespace lv
