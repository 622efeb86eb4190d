// The variant exporter over real record stores. Figures: on the common path (no
// stem, a free numbered name, no reuse source) time per version over 10,000
// versions into one folder, with and without the commit's syncs, and destination
// executor round trips per version; and the longest main-thread stall while a
// 2 GB version is copied from another placement, and then compared with an
// identical file already at its name.
#include "benchsupport.h"

#include "destination/exportdestination.h"
#include "model/runs/exportprogressstate.h"
#include "persistence/files/destinationio.h"
#include "persistence/files/exportdirectoryresolving.h"
#include "persistence/files/productionfileioservice.h"
#include "pipeline/assetresourcewriter.h"
#include "pipeline/exportqueuecoordinating.h"
#include "pipeline/imageconverter.h"
#include "pipeline/mediarenderer.h"
#include "pipeline/stagingjournal.h"
#include "pipeline/variantexporter.h"
#include "platform/fs/syscalls.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "records/recordstorerouter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace lv {
namespace {

using bench::CountingIO;

// Given to Iterations() as a fixed count, so both sync settings export the same names, IMG_00000
// to IMG_09999, instead of as many as the library's timing would choose.
constexpr int kVersions = 10'000;
constexpr qint64 MiB = 1024 * 1024;
// The benchmark's request declares this array's size as the resource's size, so the declared
// length and the length written agree.
const QByteArray kResourceBytes(16 * 1024, 'x');

// All but synchronize is inherited from the production service, so a run with this class differs
// from a production run only by the syncs made through that method.
class UnsyncedFileIOService : public ProductionFileIOService {
public:
    void synchronize(const QString&) const override {}
};

// Writes a small resource on a queue of its own, as the library's writer does.
class QueueResourceWriter : public AssetResourceWriter {
public:
    Task<void> writeResource(ResourceDescriptor, QString, QString destination) override
    {
        // The path is captured by value, so the closure owns it on whichever thread the queue runs
        // it.
        Task<void> writing = m_queue.run([destination] {
            FileDescriptor file;
            // O_EXCL makes the open fail when the name is already taken, so an existing file is
            // not overwritten here; the bytes are written only after a result of 0.
            if (sys::openPath(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file, 0644) == 0)
                sys::writeAll(file.get(), kResourceBytes.constData(), kResourceBytes.size());
        });
        co_await std::move(writing);
    }

private:
    // An executor apart from the bench's CountingIO, so that the library's own write is not among
    // the round trips counted.
    DestinationIO m_queue {QStringLiteral("bench-library-io")};
};

// Fills the renderer's place among the exporter's services. It completes at once and writes no
// file, so a version that had to be rendered would get nothing from it.
class UnusedRenderer : public MediaRenderer {
public:
    Task<void> render(MediaRenderRequest, QString) override { co_return; }
};

// Like the renderer, it completes without output; BenchHost answers false to convertHEICToJPEG,
// and the requests here carry only a JPG or a MOV.
class UnusedConverter : public ImageConverter {
public:
    Task<void> convertHEIC(QString, QString, double) override { co_return; }
};

// The destination root never moves during the benchmark.
class RootStaysPut : public ExportDirectoryResolving {
public:
    // Returns the path as given and ignores the flag, so no folder is made here. Each benchmark
    // makes its folders with mkpath before it exports.
    QString resolveDirectory(const QString& relativePath, bool) override { return relativePath; }
    void revalidateDirectory(const QString&) override {}
    void verifyRootIdentity() override {}
    void synchronizeFoldersAbove(const QString&) override {}
};

// Answers at once with one folder, and hands out the same access object for whatever number it is
// asked with, so the figures hold no cost of finding or checking a real destination.
class FixedDestination : public ExportDestination {
public:
    explicit FixedDestination(QString folder)
        : m_folder(std::move(folder))
    {
    }
    std::optional<QString> selectedFolderURL() const override { return m_folder; }
    bool canExport() const override { return true; }
    std::optional<QString> accessedFolderURL() override { return m_folder; }
    void endFolderAccess(const QString&) override {}
    std::shared_ptr<ExportDirectoryResolving> directoryAccess(qint64) override { return m_access; }
    void clearDirectoryAccess() override {}
    Task<bool> checkRootIdentity() override { co_return true; }
    Task<void> verifyDestinationBeforeExport() override { co_return; }

private:
    QString m_folder;
    std::shared_ptr<RootStaysPut> m_access = std::make_shared<RootStaysPut>();
};

// Takes the exporter's reports and drops them. Since commitVariantRecord does nothing, a version
// exported here adds no record through the host, and later iterations do not find earlier ones
// that way.
class BenchHost : public VariantExporter::Host {
public:
    bool convertHEICToJPEG() const override { return false; }
    ExportProgressState& progressState() override { return m_progress; }
    void setCurrentJobVariant(std::optional<ExportVariant>) override {}
    void countVariantFailure(qint64, const ExportJob&, ExportVariant, const ExportFailureSignal&, Date) override {}
    void commitVariantRecord(qint64, const QString&, const ExportPlacement&, ExportVariant,
                             const ExportFailureSignal&, const std::optional<ExportVariantReason>&, Date) override
    {
    }

private:
    ExportProgressState m_progress {std::make_shared<ManualClock>()};
};

// The generation is the constant 1, which has to match the 1 given to resolveContext and the one
// set in each request. With no measurement job there are no stages to begin or end.
class OneRunQueue : public ExportQueueCoordinating {
public:
    qint64 generation() const override { return 1; }
    std::shared_ptr<MeasurementJob> currentMeasurementJob() const override { return nullptr; }
    bool isCurrent(const std::shared_ptr<MeasurementJob>&) const override { return false; }
    std::shared_ptr<MeasurementStage> beginStage(const std::shared_ptr<MeasurementJob>&) override { return nullptr; }
    void endStage(const std::shared_ptr<MeasurementStage>&) override {}
    void completion(const std::shared_ptr<MeasurementJob>&) override {}
};

// Made anew on each call but with a fixed date, so the calls give equal placements. The relative
// path must end in a slash: file names are appended straight to folder(), and request() chops one
// character off.
ExportPlacement may2024()
{
    return {ExportPlacement::Kind::timeline, QStringLiteral("timeline:2024-05"), QStringLiteral("2024/05"),
            std::nullopt, QStringLiteral("2024/05/"), Date(700000000)};
}

// The constructor of ExporterBench puts this placement into the collection store, so album exports
// refer to a placement the store already holds.
ExportPlacement albumA()
{
    return {ExportPlacement::Kind::album, QStringLiteral("collections:album:A"), QStringLiteral("A"),
            QStringLiteral("A"), QStringLiteral("Collections/Albums/A/"), Date(700000000)};
}

// Both stores configured for "D" in a state folder, and an exporter into a destination folder.
struct ExporterBench {
    explicit ExporterBench(std::shared_ptr<const FileSystemService> fileSystem)
        : timeline(bench::makeRecordStore<ExportRecordStore>(state.path()))
        , collections(bench::makeRecordStore<CollectionExportRecordStore>(state.path()))
        , router(*timeline, *collections)
        , destination(root.path())
    {
        // Both stores are settled on their destination before the mutation below and before the
        // exporter is made, which keeps that work out of the timed loops.
        bench::configureUntilSettled(*timeline);
        bench::configureUntilSettled(*collections);
        // The mutation is admitted between enter and leave of the store's own admission; the
        // timeline record of the large-version benchmark is added in the same way.
        collections->mutationAdmission().enter();
        collections->admitMutation(CollectionLogOp::upsertPlacement(albumA().id, albumA()));
        collections->mutationAdmission().leave();
        // The services are listed by position, so their order here has to follow the declaration
        // of VariantExporter::Services.
        exporter = std::make_unique<VariantExporter>(VariantExporter::Services {
            host, queue, {}, router, std::make_shared<QueueResourceWriter>(), std::make_shared<UnusedRenderer>(),
            std::make_shared<UnusedConverter>(), std::move(fileSystem), destination, io,
            std::make_shared<ManualClock>(Date::now()),
            std::make_shared<StagingJournal>(state.path() + QStringLiteral("/StagingFiles"))});
        // The context is resolved once and copied into each request, so its cost is not timed. The
        // lambda is a temporary that holds the captured pointer, so await has to finish the
        // coroutine before this statement ends.
        bench::await([this]() -> Task<void> { context = co_await exporter->resolveContext(may2024(), 1); }());
    }

    QString folder(const ExportPlacement& placement) const { return root.path() + u'/' + placement.relativePath; }

    VariantExporter::Request request(const QString& assetId, const ResourceDescriptor& resource,
                                     const ExportPlacement& placement) const
    {
        VariantExporter::Request request;
        request.asset.id = assetId;
        // Video resources give a video asset; every other resource type is treated as an image.
        request.asset.mediaType = resource.type == AssetResourceType::video ? AssetMediaType::video
                                                                            : AssetMediaType::image;
        request.resources = {resource};
        request.targetFolder = folder(placement);
        // Drops the slash that folder() keeps: a folder ending in "2024/05/" becomes one ending in
        // "2024/05", while relativeFolder below keeps its slash.
        request.targetFolder.chop(1);
        request.relativeFolder = placement.relativePath;
        request.job = {assetId, placement, {}};
        request.generation = 1;
        request.context = context;
        return request;
    }

    // False when the version failed.
    bool exportVersion(VariantExporter::Request request)
    {
        bool exported = false;
        bench::await([&]() -> Task<void> {
            VariantExporter::InFlightVariant inFlight;
            // A thrown failure and an empty result both leave `exported` false, so the caller has
            // one value to test and no exception leaves the timed loop.
            try {
                exported = (co_await exporter->exportVariant(std::move(request), inFlight)).has_value();
            } catch (const std::exception&) {
            }
        }());
        return exported;
    }

    // Members are built in the order declared, so the folders exist before the stores ask for
    // their paths. They are also destroyed last, after the stores and the exporter are gone.
    QTemporaryDir state;
    QTemporaryDir root;
    std::unique_ptr<ExportRecordStore> timeline;
    std::unique_ptr<CollectionExportRecordStore> collections;
    RecordStoreRouter router;
    FixedDestination destination;
    std::shared_ptr<BenchHost> host = std::make_shared<BenchHost>();
    std::shared_ptr<OneRunQueue> queue = std::make_shared<OneRunQueue>();
    std::shared_ptr<CountingIO> io = std::make_shared<CountingIO>();
    // Declared after the stores, router and destination it is built from, and so destroyed before
    // them.
    std::unique_ptr<VariantExporter> exporter;
    ExportDestinationContext context;
};

// One bench serves the whole run: each iteration exports one new name into the same growing
// folder, so the time per iteration is the time per version.
void commonPathVariant(benchmark::State& state)
{
    // Argument 1 takes the production service, syncs included; 0 takes the one whose synchronize
    // does nothing.
    const std::shared_ptr<const FileSystemService> fileSystem = state.range(0)
        ? std::make_shared<ProductionFileIOService>()
        : std::static_pointer_cast<const FileSystemService>(std::make_shared<UnsyncedFileIOService>());
    ExporterBench bench(fileSystem);
    QDir().mkpath(bench.folder(may2024()));
    int index = 0;
    qint64 mostRoundTrips = 0;
    // Read after the bench is built, so the round trips of its setup are left out of the average.
    const qint64 before = bench.io->roundTrips.load();
    for (auto _ : state) {
        // The number is padded with zeros to five digits, so index 7 gives IMG_00007. No stem
        // repeats within a run, which keeps each name free.
        const QString stem = QStringLiteral("IMG_%1").arg(index++, 5, 10, QChar(u'0'));
        const qint64 start = bench.io->roundTrips.load();
        if (!bench.exportVersion(bench.request(stem, {AssetResourceType::photo, stem + QStringLiteral(".JPG"),
                                                      kResourceBytes.size(), std::nullopt},
                                               may2024()))) {
            state.SkipWithError("a version failed");
            break;
        }
        // The highest count shows what the average hides: 9,999 versions at 5 round trips and one
        // at 15 average 5.001, but the maximum is 15.
        mostRoundTrips = std::max(mostRoundTrips, bench.io->roundTrips.load() - start);
    }
    state.counters["roundTrips"] = benchmark::Counter(static_cast<double>(bench.io->roundTrips.load() - before),
                                                      benchmark::Counter::kAvgIterations);
    state.counters["roundTrips_max"] = static_cast<double>(mostRoundTrips);
}
// Wall-clock time is used because part of the work runs on executor queues, whose time the main
// thread's CPU time would miss.
BENCHMARK(commonPathVariant)->ArgName("syncs")->Arg(0)->Arg(1)->Iterations(kVersions)->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// ftruncate sets the length without writing data, and the unwritten range reads as zeros, so two
// files of the same size made here are identical. If it fails the file is removed, so none of the
// wrong length stays behind.
void writeSparseFile(const QString& path, qint64 size)
{
    const int fd = ::open(sys::encodedPath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (::ftruncate(fd, size) != 0)
            ::unlink(sys::encodedPath(path).constData());
        ::close(fd);
    }
}

// A 2 GB version done in the timeline is exported into an album: copied, and with
// `compare` also compared with the identical file already under its name there.
void largeVersionMainThreadStall(benchmark::State& state)
{
    const bool compare = state.range(0) != 0;
    // 2048 × 1,048,576 is 2,147,483,648, one more than a 32-bit int can hold; MiB is a qint64, so
    // the product is computed in 64 bits.
    const qint64 size = 2048 * MiB;
    const ResourceDescriptor movie {AssetResourceType::video, QStringLiteral("BIG.MOV"), size, std::nullopt};
    double worstStall = 0;
    for (auto _ : state) {
        // A new bench for each iteration gives an empty album folder, so the second iteration does
        // not meet the copy the first one made.
        ExporterBench bench(std::make_shared<UnsyncedFileIOService>());
        for (const ExportPlacement& placement : {may2024(), albumA()})
            QDir().mkpath(bench.folder(placement));
        // The file and the done record below belong together: the record names this file in the
        // timeline folder, and that gives the album export something to copy.
        writeSparseFile(bench.folder(may2024()) + movie.originalFilename, size);
        if (compare)
            writeSparseFile(bench.folder(albumA()) + movie.originalFilename, size);
        ExportRecord record {QStringLiteral("BIG"), 2024, 5, may2024().relativePath, {}};
        record.variants[ExportVariant::original] = {movie.originalFilename, ExportStatus::done, Date(700000000),
                                                    std::nullopt, std::nullopt, std::nullopt};
        bench.timeline->mutationAdmission().enter();
        bench.timeline->admitMutation(ExportRecordMutation::upsert(record));
        bench.timeline->mutationAdmission().leave();

        lv::bench::StallMeter stalls(5);
        QElapsedTimer elapsed;
        elapsed.start();
        stalls.start();
        const bool exported = bench.exportVersion(bench.request(QStringLiteral("BIG"), movie, albumA()));
        stalls.stop();
        // Only the export between the two timer readings counts; building the stores and the files
        // is left out. Nanoseconds are divided by 1e9 because the library expects seconds.
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        if (!exported)
            state.SkipWithError("the large version failed");
        worstStall = std::max(worstStall, stalls.longestStallMs());
    }
    state.counters["main_stall_ms_max"] = worstStall;
    // With `compare` the size is counted twice: two iterations come to 8,589,934,592 bytes,
    // against 4,294,967,296 without it.
    state.SetBytesProcessed(state.iterations() * size * (compare ? 2 : 1));
}
// UseManualTime makes the library report the values passed to SetIterationTime.
BENCHMARK(largeVersionMainThreadStall)->ArgName("compare")->Arg(0)->Arg(1)->Iterations(2)
    ->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
} // namespace lv
