// Record file figures: loading a large history, sustained appends, one flush barrier.
#include "model/records/exportrecord.h"
#include "model/records/exportrecordmutation.h"
#include "persistence/recordlog/exportrecordsnapshot.h"
#include "persistence/recordlog/jsonlrecordfile.h"
#include "persistence/files/productionfileioservice.h"
#include "persistence/recordlog/productionjsonlrecordlogio.h"
#include "benchsupport.h"
#include "platform/async/spawn.h"
#include "support/recordfiletesttypes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>


namespace lv {
namespace {

using TimelineRecordFile = JSONLRecordFile<ExportRecordSnapshot, ExportRecordMutation>;

// The log writers below pick record (line * 7) % kRecords. The last line, 3,999, gives 27,993, so
// nothing wraps at these sizes and each log line touches a different record. Changing either
// constant can bring repeats and shift the expected record count.
constexpr int kRecords = 100'000;
constexpr int kLogLines = 4'000;

// The same index gives the same id and filenames, and revision moves only the export date, so a
// later revision replaces the record instead of adding one. Index 13 gives year 2018, month 2 and
// relPath "2018/02/".
ExportRecord makeRecord(int index, int revision)
{
    ExportRecord record;
    record.id = QStringLiteral("%1/L0/001").arg(QString::number(0x10000000 + index, 16).toUpper());
    record.year = 2015 + index % 10;
    record.month = 1 + index % 12;
    record.relPath = QStringLiteral("%1/%2/").arg(record.year).arg(record.month, 2, 10, QChar(u'0'));
    ExportVariantRecord original;
    original.filename = QStringLiteral("IMG_%1.HEIC").arg(index, 6, 10, QChar(u'0'));
    original.status = ExportStatus::done;
    original.exportDate = Date(7e8 + index + revision);
    record.variants.insert(ExportVariant::original, original);
    if (index % 3 == 0) {
        ExportVariantRecord edited = original;
        edited.filename = QStringLiteral("IMG_%1 (edited).JPG").arg(index, 6, 10, QChar(u'0'));
        record.variants.insert(ExportVariant::edited, edited);
    }
    return record;
}

// Members are initialised in declaration order, so root must stay first: both paths are built from
// it. It is also destroyed last, and takes the directory and its files along.
struct Destination {
    QTemporaryDir root;
    QString snapshotPath = root.path() + QStringLiteral("/export-records.json");
    QString logPath = root.path() + QStringLiteral("/export-records.jsonl");
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("records-io"));
    std::shared_ptr<const Logger> logger = std::make_shared<Logger>(QStringLiteral("ExportRecords"));

    std::shared_ptr<TimelineRecordFile> makeFile() const
    {
        return std::make_shared<TimelineRecordFile>(snapshotPath, logPath, queue, logger,
                                                    std::make_shared<ProductionFileIOService>(),
                                                    std::make_shared<ProductionJSONLRecordLogIO>());
    }
};

// Written straight to disk in the record file's framing, so that building the
// fixture does not raise the peak that the load is measured against.
void writeLargeHistory(const Destination& destination)
{
    QFile snapshot(destination.snapshotPath);
    snapshot.open(QIODevice::WriteOnly);
    // The snapshot is a bare object from record id to record, with a comma before each entry but
    // the first. Both files are flushed and closed by the QFile destructors on return, so they are
    // complete before the load begins.
    snapshot.write("{");
    for (int index = 0; index < kRecords; ++index) {
        const ExportRecord record = makeRecord(index, 0);
        if (index > 0)
            snapshot.write(",");
        snapshot.write(json::encode(QJsonValue(record.id)) + ":" + json::encode(record.toJson()));
    }
    snapshot.write("}");
    QFile log(destination.logPath);
    log.open(QIODevice::WriteOnly);
    for (int line = 0; line < kLogLines; ++line) {
        const int index = (line * 7) % kRecords;
        const auto mutation = line % 10 == 9 ? ExportRecordMutation::remove(makeRecord(index, 0).id)
                                             : ExportRecordMutation::upsert(makeRecord(index, line));
        log.write(json::encode(mutation.toJson()) + "\n");
    }
}

// The test history's small entries measure the record file itself; the
// timeline records add the cost of the model's own decoding.
void writeSmallHistory(const Destination& destination)
{
    QFile snapshot(destination.snapshotPath);
    snapshot.open(QIODevice::WriteOnly);
    snapshot.write("{\"entries\":{");
    for (int index = 0; index < kRecords; ++index) {
        const test::TestOp op = test::TestOp::upsert(QString::number(index), QStringLiteral("IMG_%1.HEIC").arg(index));
        // The parentheses matter: ?: binds more loosely than +, so without them each entry after
        // the first would shrink to a lone comma.
        snapshot.write((index > 0 ? "," : "") + json::encode(QJsonValue(op.id)) + ":" + json::encode(op.entry->toJson()));
    }
    snapshot.write("}}");
    QFile log(destination.logPath);
    log.open(QIODevice::WriteOnly);
    for (int line = 0; line < kLogLines; ++line) {
        const QString id = QString::number((line * 7) % kRecords);
        const auto op = line % 10 == 9 ? test::TestOp::remove(id) : test::TestOp::upsert(id, QStringLiteral("x"), line);
        log.write(json::encode(op.toJson()) + "\n");
    }
}

// A mutation without a record is a removal. An insert under an existing id overwrites the old
// record, so mutations have to be replayed in log order.
void replay(ExportRecordSnapshot& history, const ExportRecordMutation& mutation)
{
    if (mutation.record)
        history.records.insert(mutation.id, *mutation.record);
    else
        history.records.remove(mutation.id);
}

void replay(test::TestSnapshot& history, const test::TestOp& op)
{
    test::apply(history, op);
}

// Writes the fixture once, then repeats the load: the inputs are taken on the calling thread, the
// files are read on the records queue, and File::read turns them into a snapshot and the
// operations to replay on top. The snapshot must be present, because it is dereferenced without a
// test.
template <class File, class Write, class Count>
void loadHistory(benchmark::State& state, Write write, Count count)
{
    Destination destination;
    write(destination);
    const auto file = std::make_shared<File>(destination.snapshotPath, destination.logPath, destination.queue,
                                             destination.logger, std::make_shared<ProductionFileIOService>(),
                                             std::make_shared<ProductionJSONLRecordLogIO>());
    double peak = 0;
    double before = 0;
    qsizetype records = 0;
    for (auto _ : state) {
        // The peak is a high-water mark, so it is reset each round, or an earlier round would show
        // through. Both figures are absolute; rss_before_MiB is there for comparison and comes
        // from the last round only.
        bench::resetPeakResident();
        before = bench::residentMiB("VmRSS:");
        const auto inputs = file->readInputs();
        const auto files = destination.queue->sync([&inputs] { return File::readFiles(inputs); });
        auto result = File::read(inputs, files.snapshot, files.log);
        auto history = std::move(*result.snapshot);
        for (const auto& op : result.ops)
            replay(history, op);
        // With 100,000 entries and 400 removals of distinct ids, 99,600 should remain.
        records = count(history);
        peak = std::max(peak, bench::residentMiB("VmHWM:"));
        // The moves into an inner scope free the history and the result while the timer is paused.
        // Left alone, they would be destroyed at the end of the loop body, after timing resumes.
        state.PauseTiming();
        { auto dropped = std::move(history); auto droppedResult = std::move(result); }
        state.ResumeTiming();
    }
    state.counters["records"] = double(records);
    state.counters["peak_rss_MiB"] = peak;
    state.counters["rss_before_MiB"] = before;
    state.counters["snapshot_MiB"] = double(QFileInfo(destination.snapshotPath).size()) / (1024.0 * 1024.0);
}

void BM_LoadSmallEntries(benchmark::State& state)
{
    loadHistory<JSONLRecordFile<test::TestSnapshot, test::TestOp>>(
        state, writeSmallHistory, [](const test::TestSnapshot& history) { return history.entries.size(); });
}
// The files are read on the queue, so wall time is used; CPU time would by default cover only the
// main thread.
BENCHMARK(BM_LoadSmallEntries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LoadTimelineRecords(benchmark::State& state)
{
    loadHistory<TimelineRecordFile>(state, writeLargeHistory,
                                    [](const ExportRecordSnapshot& history) { return history.records.size(); });
}
BENCHMARK(BM_LoadTimelineRecords)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The whole timeline history written record by record, then made durable.
void BM_CheckpointTimelineRecords(benchmark::State& state)
{
    Destination destination;
    const auto file = destination.makeFile();
    ExportRecordSnapshot history;
    for (int index = 0; index < kRecords; ++index) {
        ExportRecord record = makeRecord(index, 0);
        history.records.insert(record.id, std::move(record));
    }
    double peak = 0;
    for (auto _ : state) {
        // The history is already resident at the reset, so this peak includes it as well as what
        // the checkpoint adds.
        bench::resetPeakResident();
        bench::await(file->checkpoint(history, false, false));
        peak = std::max(peak, bench::residentMiB("VmHWM:"));
    }
    state.counters["peak_rss_MiB"] = peak;
    state.counters["snapshot_MiB"] = double(QFileInfo(destination.snapshotPath).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CheckpointTimelineRecords)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Every line is written, synchronised and closed on its own on the records queue.
void BM_SustainedAppends(benchmark::State& state)
{
    Destination destination;
    const auto file = destination.makeFile();
    // Runs on across rounds, so each append is a new record: the first round writes 0 to 199, the
    // second 200 to 399.
    int index = 0;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i)
            file->append(ExportRecordMutation::upsert(makeRecord(index++, 0)));
        bench::await(file->flush());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SustainedAppends)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Nothing is appended first, so the figure is the round trip of a flush with no lines of its own
// waiting.
void BM_FlushBarrier(benchmark::State& state)
{
    Destination destination;
    const auto file = destination.makeFile();
    for (auto _ : state)
        bench::await(file->flush());
}
BENCHMARK(BM_FlushBarrier)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace lv
