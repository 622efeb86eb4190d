// The diagnostic report over a large history: 100,000 timeline records of which
// 10,000 hold a failed variant, made on the main thread.
#include "app/diagnosticreporter.h"
#include "benchsupport.h"
#include "persistence/recordlog/snapshotcoding.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace lv {
namespace {

// The ratio of these two is the stride at which history() marks failures, so kFailed must divide
// kRecords: 100,000 / 10,000 = 10 fails indices 0, 10, 20 and so on. A kFailed above kRecords
// would make the stride 0 and the modulo by it undefined.
constexpr int kRecords = 100'000;
constexpr int kFailed = 10'000;

TimelineHistory::Records history()
{
    TimelineHistory::Records records;
    records.reserve(kRecords);
    for (int index = 0; index < kRecords; ++index) {
        // The year turns fastest and the month moves on after every 15 records, so 180 year and
        // month pairs repeat. Index 16 gives 2011 and month 2; index 180 is back at 2010 and month
        // 1.
        const int year = 2010 + index % 15;
        const int month = 1 + (index / 15) % 12;
        const QString stem = QStringLiteral("IMG_%1").arg(index, 6, 10, QChar(u'0'));
        // The hexadecimal index keeps ids distinct, so no insert replaces an earlier record: index
        // 255 becomes 000000FF-0000-L0-001.
        ExportRecord record{QStringLiteral("%1-0000-L0-001").arg(index, 8, 16, QChar(u'0')).toUpper(), year, month,
                            QStringLiteral("%1/%2/").arg(year).arg(month, 2, 10, QChar(u'0')),
                            {}};
        ExportVariantRecord original{stem + QStringLiteral(".HEIC"), ExportStatus::done, Date(7.2e8 + index),
                                     std::nullopt, std::nullopt, std::nullopt};
        if (index % (kRecords / kFailed) == 0) {
            original.status = ExportStatus::failed;
            original.lastError = QStringLiteral("The drive was disconnected while the file was written.");
        }
        record.variants.insert(ExportVariant::original, original);
        records.insert(record.id, std::move(record));
    }
    return records;
}

void BM_MakeReport(benchmark::State& state)
{
    QTemporaryDir root;
    const QString recordsRoot = root.filePath(QStringLiteral("ExportRecords"));
    QDir().mkpath(recordsRoot + QStringLiteral("/D"));
    QFile snapshot(recordsRoot + QStringLiteral("/D/export-records.json"));
    snapshot.open(QIODevice::WriteOnly);
    snapshot.write(encodeSnapshot(ExportRecordSnapshot{history()}));
    // Closing flushes the buffered bytes, so the file is complete before the stores are configured
    // on its folder.
    snapshot.close();
    auto timeline = bench::makeRecordStore<ExportRecordStore>(recordsRoot);
    auto collections = bench::makeRecordStore<CollectionExportRecordStore>(recordsRoot);
    bench::configureUntilSettled(*timeline);
    bench::configureUntilSettled(*collections);
    const DiagnosticReporter reporter({*timeline, *collections, QStringLiteral("D"), QStringLiteral("1.0.0"),
                                       QStringLiteral("1"), std::nullopt, [] { return Date::now(); }});
    qsizetype characters = 0;
    for (auto _ : state) {
        const QString report = reporter.makeReport();
        characters = report.size();
        benchmark::DoNotOptimize(report);
    }
    // Read after the timed loop, as a check on the setup: with the whole history loaded this shows
    // 100,000, and the failed counter 10,000.
    state.counters["records"] = double(timeline->storedRecords().size());
    state.counters["failed"] = double(reporter.timelineProblems(ExportStatus::failed).size());
    state.counters["report_kchars"] = double(characters) / 1000.0;
}
BENCHMARK(BM_MakeReport)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lv
