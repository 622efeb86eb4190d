// Collection store figures: configure to ready on a large history; the tile
// rule and a sidebar row at two history sizes; one publication of 1,000 rows.
#include "persistence/recordlog/snapshotcoding.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportplacementresolver.h"
#include "benchsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace lv {
namespace {

// Records are dealt out to the albums by index % kPlacements, so a history of 1,000 holds 2
// records per album and one of 100,000 holds 200.
constexpr int kPlacements = 500;

// Everything derives from the index, so the rows shown in the sidebar and the placements written
// to disk describe the same albums.
PhotoCollectionDescriptor benchAlbum(int index)
{
    const QString title = QStringLiteral("Album %1").arg(index);
    return {QStringLiteral("row-%1").arg(index), QStringLiteral("ALBUM-%1/L0/040").arg(index), title,
            PhotoCollectionDescriptor::Kind::album, {QStringLiteral("Trips")}, {}};
}

ExportPlacement benchPlacement(int index)
{
    // The resolver gets a constant clock, so repeated calls for one index do not differ by time.
    // The callers rely on this: they build the placement anew wherever they need its id as a key.
    return ExportPlacementResolver([] { return Date(7e8); }).albumPlacement(benchAlbum(index), benchAlbum(index).title);
}

// A record has an original, and an edited variant too when its index divides by 3: index 3 gets
// IMG_000003.HEIC and IMG_000003 (edited).JPG. The revision moves the export date, so an upsert
// from the log differs from the snapshot's record.
CollectionRecordBody benchBody(int index, int revision = 0)
{
    const QString stem = QStringLiteral("IMG_%1").arg(index, 6, 10, QChar(u'0'));
    const ExportVariantRecord done{stem + QStringLiteral(".HEIC"), ExportStatus::done, Date(7.2e8 + index + revision),
                                   std::nullopt, std::nullopt, std::nullopt};
    CollectionRecordBody body;
    body.variants.insert(QStringLiteral("original"), done);
    if (index % 3 == 0) {
        ExportVariantRecord edited = done;
        edited.filename = stem + QStringLiteral(" (edited).JPG");
        body.variants.insert(QStringLiteral("edited"), edited);
    }
    return body;
}

QString assetId(int index)
{
    return QStringLiteral("%1-0000-L0-001").arg(index, 8, 16, QChar(u'0')).toUpper();
}

CollectionSnapshot benchSnapshot(int records)
{
    CollectionSnapshot snapshot;
    for (int placement = 0; placement < kPlacements; ++placement) {
        const ExportPlacement stored = benchPlacement(placement);
        snapshot.placements.insert(stored.id, stored);
    }
    // Record 503 lands in placement 3, next to record 3. The id must equal the one stored in the
    // loop above, or the record would belong to no known placement.
    for (int index = 0; index < records; ++index)
        snapshot.records[benchPlacement(index % kPlacements).id].insert(assetId(index), benchBody(index));
    return snapshot;
}

struct StateFolder {
    // Must stay declared before recordsRoot, whose initializer reads its path. The folder is
    // deleted with this object, so a store working in it has to go first.
    QTemporaryDir root;
    QString recordsRoot = root.path() + QStringLiteral("/ExportRecords");

    std::unique_ptr<CollectionExportRecordStore> makeStore() const
    {
        return bench::makeRecordStore<CollectionExportRecordStore>(recordsRoot);
    }

    // Writes the snapshot and then a log of changes on top of it, under the folder of destination
    // "D", which configureUntilSettled() selects. Both files are flushed and closed when the
    // function returns, before a store reads them. With log lines, records must be above zero
    // because of the modulo.
    void writeHistory(int records, int logLines) const
    {
        const QString folder = recordsRoot + QStringLiteral("/D");
        QDir().mkpath(folder);
        QFile snapshot(folder + QStringLiteral("/collection-records.json"));
        snapshot.open(QIODevice::WriteOnly);
        snapshot.write(encodeSnapshot(benchSnapshot(records)));
        QFile log(folder + QStringLiteral("/collection-records.jsonl"));
        log.open(QIODevice::WriteOnly);
        for (int line = 0; line < logLines; ++line) {
            // The step of 13 spreads the changes over the history. With 4,000 lines the largest
            // product is 51,987, below 100,000 records, so each line touches a different existing
            // record.
            const int index = (line * 13) % records;
            const QString placementId = benchPlacement(index % kPlacements).id;
            const CollectionLogOp op = line % 8 == 7
                ? CollectionLogOp::deleteRecord(placementId, assetId(index))
                : CollectionLogOp::upsertRecord(placementId, assetId(index), benchBody(index, line + 1));
            log.write(json::encode(op.toJson()) + '\n');
        }
    }

    double snapshotMiB() const
    {
        return double(QFileInfo(recordsRoot + QStringLiteral("/D/collection-records.json")).size()) / (1024.0 * 1024.0);
    }
};

void BM_CollectionConfigureToReady(benchmark::State& state)
{
    StateFolder folder;
    folder.writeHistory(100'000, 4'000);
    double peak = 0;
    qint64 records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = folder.makeStore();
        // The peak is reset just before the baseline is read, so the later VmHWM figure covers
        // this pass alone and not the building of the history. The largest difference over the
        // passes is reported.
        bench::resetPeakResident();
        const double before = bench::residentMiB("VmRSS:");
        state.ResumeTiming();
        bench::configureUntilSettled(*store);
        peak = std::max(peak, bench::residentMiB("VmHWM:") - before);
        // Starts over in each pass, so the counter shows one store's records and not a sum over
        // the passes.
        records = 0;
        for (const PlacementCounts& counts : store->placementCounts())
            records += counts.total;
        // Waiting ends as soon as the store is no longer loading, which a failed load also
        // satisfies, so the state needs its own check.
        if (store->state() != RecordStoreState::ready)
            state.SkipWithError("the history did not load");
        state.PauseTiming();
        // Tearing down the loaded store happens with the timer paused, and frees it before the
        // next pass takes its memory baseline.
        store.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = double(records);
    state.counters["peak_rss_above_start_MiB"] = peak;
    state.counters["snapshot_MiB"] = folder.snapshotMiB();
}
// Real time is used because the main thread sleeps in the event loop while it waits for the store,
// and its CPU time would leave that out.
BENCHMARK(BM_CollectionConfigureToReady)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A store ready with the given number of records, its sidebar showing every album.
struct ReadyStore {
    explicit ReadyStore(int records)
    {
        folder.writeHistory(records, 0);
        store = folder.makeStore();
        bench::configureUntilSettled(*store);
        for (int index = 0; index < kPlacements; ++index)
            rows.append(benchAlbum(index));
    }
    // Declared before the store so that it is destroyed after it: the store's files stay in place
    // for as long as the store exists.
    StateFolder folder;
    std::unique_ptr<CollectionExportRecordStore> store;
    QList<PhotoCollectionDescriptor> rows;
};

void BM_CollectionIsExported(benchmark::State& state)
{
    ReadyStore ready(int(state.range(0)));
    AssetDescriptor asset;
    // Index 3 divides by 3, so its record has the edited variant that the query asks for, and it
    // sits in placement 3 at both history sizes.
    asset.id = assetId(3);
    asset.mediaType = AssetMediaType::image;
    const ExportPlacement placement = benchPlacement(3);
    bool exported = false;
    for (auto _ : state)
        exported = ready.store->isExported(asset, placement, ExportVersionSelection::edited, true);
    if (!exported)
        state.SkipWithError("the asset should count as exported");
}
BENCHMARK(BM_CollectionIsExported)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kNanosecond);

void BM_CollectionSidebarRowValue(benchmark::State& state)
{
    ReadyStore ready(int(state.range(0)));
    const PhotoCollectionDescriptor row = ready.rows.at(3);
    qint64 sum = 0;
    // Adding up the counts keeps each result in use, so the calls cannot be dropped as dead code.
    for (auto _ : state)
        sum += ready.store->sidebarValue(row).exportedCount;
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CollectionSidebarRowValue)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kNanosecond);

// One publication of the sidebar with 1,000 rows (500 albums in two folders' worth of trees).
void BM_CollectionSidebarPublication(benchmark::State& state)
{
    ReadyStore ready(100'000);
    QList<PhotoCollectionDescriptor> roots;
    for (int copy = 0; copy < 2; ++copy) {
        for (PhotoCollectionDescriptor row : std::as_const(ready.rows)) {
            // The row is a copy, so ready.rows keeps its ids. The suffix gives row-3-0 and
            // row-3-1, two distinct rows for the same album, and 1,000 rows in total.
            row.id += QStringLiteral("-%1").arg(copy);
            roots.append(row);
        }
    }
    ready.store->setSidebarDescriptors(roots);
    // Each row's status is asked for once up front, so the first request for it falls outside the
    // timed refreshes.
    for (const PhotoCollectionDescriptor& row : std::as_const(roots))
        ready.store->sidebarStatus(row);
    for (auto _ : state)
        ready.store->refreshSidebarStatuses();
    state.counters["rows"] = double(roots.size());
}
BENCHMARK(BM_CollectionSidebarPublication)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lv
