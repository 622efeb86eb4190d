// Timeline store figures: configure to ready on a large history; month and year
// counts and the counter step of a mutation at two history sizes; a prune that
// finds every file, a bulk import of 100,000 records, and the export issues of a
// large history.
#include "persistence/files/productionfileioservice.h"
#include "persistence/recordlog/productionjsonlrecordlogio.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "persistence/recordlog/snapshotcoding.h"
#include "platform/async/manualclock.h"
#include "benchsupport.h"
#include "platform/async/spawn.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportissue.h"
#include "records/exportrecordstore.h"
#include "records/timelinebulkimport.h"
#include "records/timelinereconciliation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>


namespace lv {
namespace {

// Index 37 gives id "00000025-0000-L0-001", year 2017, month 3 and relPath "2017/03/". The pair of
// year and month repeats every 180 records, which spreads a large history over 15 years. revision
// moves only the export date, so a changed record keeps its id and replaces the old one.
ExportRecord benchRecord(int index, int revision = 0)
{
    const int year = 2010 + index % 15;
    const int month = 1 + (index / 15) % 12;
    const QString stem = QStringLiteral("IMG_%1").arg(index, 6, 10, QChar(u'0'));
    ExportRecord record{QStringLiteral("%1-0000-L0-001").arg(index, 8, 16, QChar(u'0')).toUpper(), year, month,
                        QStringLiteral("%1/%2/").arg(year).arg(month, 2, 10, QChar(u'0')),
                        {}};
    const ExportVariantRecord done{stem + QStringLiteral(".HEIC"), ExportStatus::done, Date(7.2e8 + index + revision),
                                   std::nullopt, std::nullopt, std::nullopt};
    record.variants.insert(ExportVariant::original, done);
    if (index % 3 == 0) {
        ExportVariantRecord edited = done;
        edited.filename = stem + QStringLiteral(" (edited).JPG");
        record.variants.insert(ExportVariant::edited, edited);
    }
    return record;
}

TimelineHistory::Records benchRecords(int count)
{
    TimelineHistory::Records records;
    records.reserve(count);
    for (int index = 0; index < count; ++index) {
        ExportRecord record = benchRecord(index);
        records.insert(record.id, std::move(record));
    }
    return records;
}

// root comes first because recordsRoot is built from it. The directory is removed with this
// object, so a store over it belongs after it in the same scope, to be destroyed first.
struct StateFolder {
    QTemporaryDir root;
    QString recordsRoot = root.path() + QStringLiteral("/ExportRecords");

    std::unique_ptr<ExportRecordStore> makeStore() const
    {
        return bench::makeRecordStore<ExportRecordStore>(recordsRoot);
    }

    // Has to run before a store is configured over the folder. records must be above zero when
    // logLines is, since it is the divisor that picks the changed record. The files are flushed
    // and closed when the function returns.
    void writeHistory(int records, int logLines) const
    {
        const QString folder = recordsRoot + QStringLiteral("/D");
        QDir().mkpath(folder);
        QFile snapshot(folder + QStringLiteral("/export-records.json"));
        snapshot.open(QIODevice::WriteOnly);
        snapshot.write(encodeSnapshot(ExportRecordSnapshot{benchRecords(records)}));
        QFile log(folder + QStringLiteral("/export-records.jsonl"));
        log.open(QIODevice::WriteOnly);
        for (int line = 0; line < logLines; ++line) {
            const ExportRecord changed = benchRecord((line * 13) % records, line + 1);
            const auto mutation = line % 8 == 7 ? ExportRecordMutation::remove(changed.id)
                                                : ExportRecordMutation::upsert(changed);
            log.write(json::encode(mutation.toJson()) + '\n');
        }
    }

    double snapshotMiB() const
    {
        return double(QFileInfo(recordsRoot + QStringLiteral("/D/export-records.json")).size()) / (1024.0 * 1024.0);
    }
};

void BM_ConfigureToReady(benchmark::State& state)
{
    StateFolder folder;
    folder.writeHistory(100'000, 4'000);
    double peak = 0;
    qsizetype records = 0;
    for (auto _ : state) {
        // Each round needs a new store, and building it is not part of the figure. The baseline is
        // read just before the load so that what was resident earlier is subtracted.
        state.PauseTiming();
        auto store = folder.makeStore();
        bench::resetPeakResident();
        const double before = bench::residentMiB("VmRSS:");
        state.ResumeTiming();
        bench::configureUntilSettled(*store);
        peak = std::max(peak, bench::residentMiB("VmHWM:") - before);
        records = store->storedRecords().size();
        // Settled does not have to mean ready, so a load that ended in another state is reported
        // as an error instead of a good time.
        if (store->state() != RecordStoreState::ready)
            state.SkipWithError("the history did not load");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = double(records);
    state.counters["peak_rss_above_start_MiB"] = peak;
    state.counters["snapshot_MiB"] = folder.snapshotMiB();
}
BENCHMARK(BM_ConfigureToReady)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A month row, then a year row: counters only, whatever the history's size.
void BM_MonthAndYearCounts(benchmark::State& state)
{
    StateFolder folder;
    folder.writeHistory(int(state.range(0)), 0);
    auto store = folder.makeStore();
    bench::configureUntilSettled(*store);
    // Both maps are keyed by month and built outside the loop. May 2015 occurs at both sizes:
    // record 65 is the first, then every 180th after it, giving 6 records of 1,000 and 556 of
    // 100,000.
    const QHash<int, qint64> totals{{1, 900}, {2, 900}, {5, 900}, {12, 900}};
    const QHash<int, std::optional<qint64>> adjusted{{1, 300}, {2, 300}, {5, 300}, {12, 300}};
    qint64 sum = 0;
    for (auto _ : state) {
        sum += store->monthExportedCount(store->monthCounters(2015, 5), 900, 300, ExportVersionSelection::edited, true);
        sum += store->yearExportedCount(2015, totals, adjusted, ExportVersionSelection::editedWithOriginals, false);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MonthAndYearCounts)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kNanosecond);

// The in-memory step of a mutation: the record replaced, its month's counters and claims moved.
void BM_MutationCounters(benchmark::State& state)
{
    TimelineHistory history = TimelineHistory::fromRecords(benchRecords(int(state.range(0))));
    // Both are record 0, already in the history, with different dates. Alternating them makes each
    // upsert replace the stored record with a different one, while the number of records stays the
    // same.
    const ExportRecord first = benchRecord(0, 1);
    const ExportRecord second = benchRecord(0, 2);
    bool flip = false;
    for (auto _ : state) {
        history.apply(ExportRecordMutation::upsert((flip = !flip) ? first : second));
    }
}
BENCHMARK(BM_MutationCounters)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kNanosecond);

// The destination's identity holds throughout.
class StableRoot : public ExportDirectoryResolving {
public:
    // Paths come back as given and the checks do nothing, so no disk work for them enters the
    // prune's time.
    QString resolveDirectory(const QString& relativePath, bool) override { return relativePath; }
    void revalidateDirectory(const QString&) override {}
    void verifyRootIdentity() override {}
    void synchronizeFoldersAbove(const QString&) override {}
};

// Lets a plain function wait for a coroutine without blocking the main loop: the spawned task
// fills result while this loop keeps handling events until the task is finished. The task must
// deliver a value, because result is dereferenced without a test.
template <class T>
T runToEnd(std::function<Task<T>()> start)
{
    std::optional<T> result;
    const TaskHandle<void> task = spawn([&]() -> Task<void> {
        auto body = start();
        result = co_await std::move(body);
    });
    while (!task.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *result;
}

// Every recorded file of the bench history, empty, under root.
void writeRecordedFiles(const QString& root, const TimelineHistory::Records& records)
{
    // relPath ends with a slash, so the filename follows directly, as in
    // "/2010/01/IMG_000000.HEIC" under root. Each variant must have a filename. mkpath succeeds on
    // an existing folder, so calling it again for the same month is fine.
    for (const ExportRecord& record : records) {
        QDir().mkpath(root + u'/' + record.relPath);
        for (const ExportVariantRecord& variant : record.variants) {
            QFile file(root + u'/' + record.relPath + *variant.filename);
            file.open(QIODevice::WriteOnly);
        }
    }
}

// A prune over 100,000 done records whose files all exist: nothing is removed.
// The main loop must stay served: its longest turn is the figure beside the time.
void BM_NoChangePrune(benchmark::State& state)
{
    StateFolder folder;
    folder.writeHistory(100'000, 0);
    const QString destination = folder.root.path() + QStringLiteral("/Backup");
    auto store = folder.makeStore();
    bench::configureUntilSettled(*store);
    // The list comes from the store, so this has to follow the configuration. It also has to
    // precede the first prune, which would otherwise find files missing.
    writeRecordedFiles(destination, store->storedRecords());
    const auto access = std::make_shared<StableRoot>();
    qint64 pruned = 0;
    double longestTurnMs = 0;
    for (auto _ : state) {
        bench::StallMeter meter(1);
        meter.start();
        // runToEnd keeps the main loop turning during the prune, so the gaps the meter sees are
        // turns that ran long.
        const PruneResult result = runToEnd<PruneResult>([&] {
            return TimelineReconciliation::pruneMissing(*store, destination, access, [] { return true; });
        });
        meter.stop();
        longestTurnMs = std::max(longestTurnMs, meter.longestGapMs());
        pruned += result.prunedVariants + result.prunedRecords;
    }
    if (pruned != 0)
        state.SkipWithError("a prune removed history although every file exists");
    state.counters["longest_main_turn_ms"] = longestTurnMs;
    state.counters["recorded_files"] = double(ExportRecordStore::completedVariantProbes(
        store->storedRecords(), destination, std::nullopt, std::nullopt).size());
}
BENCHMARK(BM_NoChangePrune)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// "Import Existing Backup…" handing 100,000 found records to an empty timeline
// store, with real syncs of the record log, until the log is durable.
void BM_BulkImport(benchmark::State& state)
{
    QList<ExportRecord> incoming;
    for (const ExportRecord& record : benchRecords(100'000))
        incoming.append(record);
    qsizetype stored = 0;
    double longestTurnMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round gets its own folder and store, or the second import would meet the records of
        // the first.
        StateFolder folder;
        auto store = folder.makeStore();
        bench::configureUntilSettled(*store);
        state.ResumeTiming();
        bench::StallMeter meter(1);
        meter.start();
        // The admission is held until the import has been awaited, and each enter needs its leave.
        // The flush comes after it but still inside the timing.
        store->mutationAdmission().enter();
        bench::await(TimelineBulkImport::bulkImport(*store, incoming));
        store->mutationAdmission().leave();
        bench::await(store->flushRecords());
        meter.stop();
        longestTurnMs = std::max(longestTurnMs, meter.longestGapMs());
        state.PauseTiming();
        stored = store->storedRecords().size();
        store.reset();
        state.ResumeTiming();
    }
    if (stored != incoming.size())
        state.SkipWithError("the import lost records");
    state.counters["records"] = double(stored);
    state.counters["longest_main_turn_ms"] = longestTurnMs;
}
BENCHMARK(BM_BulkImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The issues list of a 100,000-record history with 1,000 failed variants.
void BM_CollectIssues(benchmark::State& state)
{
    StateFolder folder;
    TimelineHistory::Records records = benchRecords(100'000);
    int failures = 0;
    for (ExportRecord& record : records) {
        // The test reads failures before adding one, so the first 1,000 records are changed and
        // the next one ends the loop. Which records these are follows the container's order, but
        // each has an original variant, so the count is exact.
        if (failures++ == 1'000)
            break;
        ExportVariantRecord& original = record.variants[ExportVariant::original];
        original.status = ExportStatus::failed;
        original.lastError = QStringLiteral("No space left on device");
    }
    // writeHistory makes only done variants, so this snapshot is written here instead.
    const QString historyFolder = folder.recordsRoot + QStringLiteral("/D");
    QDir().mkpath(historyFolder);
    QFile snapshot(historyFolder + QStringLiteral("/export-records.json"));
    snapshot.open(QIODevice::WriteOnly);
    snapshot.write(encodeSnapshot(ExportRecordSnapshot{records}));
    // The QFile is still in scope when the store loads, so it must be closed here to get its
    // buffered bytes into the file.
    snapshot.close();
    auto timeline = folder.makeStore();
    bench::configureUntilSettled(*timeline);
    // collectIssues takes both stores. Nothing is put in this one, so the 1,000 expected rows come
    // from the timeline.
    CollectionExportRecordStore collections(RecordStoreEnvironment{
        folder.recordsRoot, std::make_shared<ProductionFileIOService>(), std::make_shared<ProductionJSONLRecordLogIO>(),
        std::make_shared<ReconciliationFileChecker>(), std::make_shared<ManualClock>()});
    qsizetype rows = 0;
    for (auto _ : state) {
        const ExportIssue::Collected collected =
            ExportIssue::collectIssues(QStringLiteral("D"), *timeline, collections, {}, QStringLiteral("D"));
        rows = collected.issues.size();
    }
    if (rows != 1'000)
        state.SkipWithError("not every failure became a row");
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_CollectIssues)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace lv
