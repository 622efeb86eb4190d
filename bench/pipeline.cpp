// Per-asset pipeline figures: HEIC to JPEG, resource writes against cp, content
// comparison memory, group stems in a crowded folder.
#include "benchsupport.h"

#include "persistence/files/destinationio.h"
#include "persistence/files/filenameclaims.h"
#include "persistence/files/filereadhandle.h"
#include "persistence/files/productionfileioservice.h"
#include "pipeline/finalnameplanner.h"
#include "pipeline/productionassetresourcewriter.h"
#include "pipeline/variantnameplanner.h"
#include "platform/fs/syscalls.h"
#include "platform/media/exifblock.h"
#include "platform/media/heiffile.h"
#include "platform/media/heifwriter.h"
#include "platform/media/jpegconverter.h"
#include "platform/media/jpegwriter.h"
#include "platform/media/mediafile.h"
#include "platform/media/mediaformat.h"
#include "platform/media/newfile.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/resourcemanager.h"

#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace {

using namespace lv;

// 64 bits wide on purpose of the products below: 2048 * MiB is 2,147,483,648, one more than an int
// can hold.
constexpr qint64 MiB = 1024 * 1024;
constexpr int kResources = 8;

// One directory for the whole process, removed with its contents when the static is destroyed at
// exit.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString scratchPath(const QString& stem)
{
    // The counter is shared by all stems, so no path is handed out twice. The number follows the
    // whole stem, extension included, as in converted.jpg-0.
    static std::atomic<int> counter {0};
    return scratch().filePath(QStringLiteral("%1-%2").arg(stem).arg(counter++));
}

const QString& heicFixture()
{
    // Encoded on the first call and reused after that. main() makes that call before the
    // benchmarks run, so the encoding isn't timed.
    static const QString path = [] {
        const QString heic = scratch().filePath(QStringLiteral("camera.heic"));
        HeifWriter::Options options;
        options.iccProfile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        options.exif = ExifBlock::make(QDateTime::currentDateTime(), 6);
        options.orientation = 6;
        options.thumbnailSize = 320;
        // Quality 55 of this noisy picture gives the 2 to 3 MB of a camera's file.
        options.quality = 55;
        // 4032 x 3024 is 12,192,768 pixels, the 12MP in the benchmark names.
        HeifWriter::write(heic, bench::cameraPicture({4032, 3024}), options);
        return heic;
    }();
    return path;
}

// Pins the calling thread, and the decoder threads it starts, to one core for its lifetime.
class OneCore {
public:
    explicit OneCore(bool active)
        : m_active(active)
    {
        if (!m_active)
            return;
        // The old mask is saved before it is replaced; pid 0 means the calling thread. Threads
        // started later inherit the new mask, while those already running keep theirs.
        sched_getaffinity(0, sizeof(m_saved), &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        // The core the thread is on right now is one it is allowed to use, which a fixed number
        // might not be.
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OneCore()
    {
        // An inactive guard never filled m_saved, so there is nothing to restore and the empty
        // mask must not be applied.
        if (m_active)
            sched_setaffinity(0, sizeof(m_saved), &m_saved);
    }

private:
    bool m_active;
    cpu_set_t m_saved {};
};

// What the production converter runs off the main thread.
void BM_HeicToJpeg12MP(benchmark::State& state)
{
    // The argument chooses the run: 1 pins it to one core, 0 leaves the scheduler free.
    const OneCore pinned(state.range(0) == 1);
    for (auto _ : state) {
        const QString destination = scratchPath(QStringLiteral("converted.jpg"));
        JpegConverter::convert(heicFixture(), destination, 0.85, QColorSpace(QColorSpace::DisplayP3));
        // The deletion stays off the clock, and the scratch directory doesn't grow with each
        // iteration.
        state.PauseTiming();
        QFile::remove(destination);
        state.ResumeTiming();
    }
    state.counters["heic_MB"] = double(QFile(heicFixture()).size()) / MiB;
}

// libheif's part of the conversion: the decode to RGB.
void BM_HeicDecode12MP(benchmark::State& state)
{
    const OneCore pinned(state.range(0) == 1);
    for (auto _ : state) {
        // Opening the file and setting up the HeifFile are inside the loop, so the figure includes
        // them as well as the decode.
        const HeifFile file(MediaFile::open(heicFixture()));
        benchmark::DoNotOptimize(file.decode({}));
    }
}

// Everything of the conversion but the decode, step by step as the converter
// takes them: open, parse the container, reset the Exif, encode, write.
void BM_HeicToJpegBesidesDecode12MP(benchmark::State& state)
{
    const OneCore pinned(state.range(0) == 1);
    for (auto _ : state) {
        const QString destination = scratchPath(QStringLiteral("steps.jpg"));
        QElapsedTimer timer;
        timer.start();
        const MediaFile source = MediaFile::open(heicFixture());
        // The result isn't needed here. The call is made for its cost, as the converter's
        // detection step.
        benchmark::DoNotOptimize(detectMediaFormat(source));
        const HeifFile file(source);
        // The time is gathered in two parts around the decode, which belongs to neither: the clock
        // is read here, restarted after the decode and added again after the write. 2 ms before
        // and 90 ms after would be reported as 0.092 seconds.
        qint64 elapsed = timer.nsecsElapsed();
        const QImage picture = file.decode({});
        timer.restart();
        JpegWriter::Metadata metadata;
        metadata.iccProfile = picture.colorSpace().iccProfile();
        const auto upright = ExifBlock::withOrientationReset(file.exif());
        // The picture is written without Exif if the source has none to reset or the block is too
        // large for a JPEG.
        if (upright && JpegWriter::fitsExif(*upright))
            metadata.exif = *upright;
        writeNewFile(destination, JpegWriter::encode(picture, 0.85, metadata));
        elapsed += timer.nsecsElapsed();
        state.SetIterationTime(double(elapsed) / 1e9);
        // Comes after the time has been set, so the deletion isn't counted.
        QFile::remove(destination);
    }
}

// A library of eight resources of the given size, each its own asset.
struct ResourceLibrary {
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Photo Library"));
    QStringList ids;
    QList<ResourceDescriptor> resources;

    explicit ResourceLibrary(qint64 bytes)
    {
        const QString source = root.filePath(QStringLiteral("source.bin"));
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        // At most 4 MiB are held in memory: 4,096 bytes need one small block, 200 MiB take 50
        // writes of 4 MiB.
        QByteArray block(int(std::min<qint64>(bytes, 4 * MiB)), Qt::Uninitialized);
        // The fixed seed gives the same bytes in each run, and random data can't be shrunk by a
        // compressing file system as zeros could.
        QRandomGenerator random(11);
        for (qint64 written = 0; written < bytes; written += block.size()) {
            // fillRange counts 32-bit words, hence the division by four. The write below trims the
            // last block when the size isn't a multiple of it.
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block.constData(), std::min<qint64>(block.size(), bytes - written));
        }
        file.close();
        LibraryWriter writer = LibraryWriter::create(folder);
        for (int index = 0; index < kResources; ++index) {
            const QString name = QStringLiteral("IMG_%1.HEIC").arg(index, 4, 10, QChar(u'0'));
            NewAsset asset;
            asset.mediaType = AssetMediaType::image;
            // All eight assets are read from the same source and differ in name, IMG_0000.HEIC to
            // IMG_0007.HEIC.
            asset.resources = {NewResource {AssetResourceType::photo, source, name, QStringLiteral("public.heic")}};
            ids.append(writer.addAsset(asset));
            // ids and resources are filled in step: the same index in both means the same asset,
            // which BM_WriteResources depends on.
            resources.append({AssetResourceType::photo, name, bytes, QStringLiteral("public.heic")});
        }
        // Removed only when the last asset has been added, so what is read later comes from the
        // library's folder.
        QFile::remove(source);
    }
};

ResourceLibrary& resourceLibrary(qint64 bytes)
{
    static std::map<qint64, std::unique_ptr<ResourceLibrary>> libraries;
    // operator[] puts in a null pointer for a new size, which is filled below. The 200 MiB library
    // is built once and serves both the writer and cp.
    auto& library = libraries[bytes];
    if (!library)
        library = std::make_unique<ResourceLibrary>(bytes);
    return *library;
}

// Eight resources written one after the other through the production writer, then synced.
void BM_WriteResources(benchmark::State& state)
{
    ResourceLibrary& fixture = resourceLibrary(state.range(0));
    const auto library = PhotoLibrary::open(fixture.folder);
    ProductionAssetResourceWriter writer(
        ProductionAssetResourceWriter::Backend::library(library, std::make_shared<ResourceManager>(library)));
    qint64 peakGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The setup ends with an untimed sync, so that pages left dirty by earlier work aren't
        // written out on this iteration's time.
        const QString target = scratchPath(QStringLiteral("written"));
        QDir().mkpath(target);
        ::sync();
        state.ResumeTiming();
        // The reset has to come before the reading: a peak only rises, and an older, higher one
        // would hide the growth of this iteration.
        bench::resetPeakResident();
        const qint64 before = bench::peakResidentBytes();
        for (int index = 0; index < kResources; ++index)
            bench::await(writer.writeResource(fixture.resources[index], fixture.ids[index],
                                              target + QStringLiteral("/.lumvale-%1.tmp").arg(index)));
        ::sync();
        // Read after the timed sync and kept as the largest growth of all iterations, not the
        // average.
        peakGrowth = std::max(peakGrowth, bench::peakResidentBytes() - before);
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["peak_growth_MB"] = double(peakGrowth) / MiB;
    // With three iterations of 200 MiB resources this is 3 x 8 x 200 = 4,800 MiB.
    state.SetBytesProcessed(state.iterations() * kResources * state.range(0));
}

// The same files copied by cp in the same run, for comparison.
void BM_CopyResourcesWithCp(benchmark::State& state)
{
    ResourceLibrary& fixture = resourceLibrary(state.range(0));
    const QString resources = fixture.folder + QStringLiteral("/resources");
    for (auto _ : state) {
        state.PauseTiming();
        // The target is not created here, unlike in BM_WriteResources: cp -r would put the copy
        // inside an existing directory as target/resources.
        const QString target = scratchPath(QStringLiteral("copied"));
        ::sync();
        state.ResumeTiming();
        // Blocks until cp has exited, so starting the process is part of the time. The sync after
        // it matches the one in the writer's benchmark.
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), resources, target});
        ::sync();
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kResources * state.range(0));
}

// Two identical sparse files of 2 GB: the page cache holds zeros, so what grows is our buffers.
void BM_CompareIdentical2GB(benchmark::State& state)
{
    const qint64 size = 2048 * MiB;
    QStringList paths;
    for (const char* name : {"staged", "existing"}) {
        paths.append(scratch().filePath(QString::fromLatin1(name)));
        // O_TRUNC empties a file that is already there, and ftruncate then extends it without
        // writing data, which leaves it one large hole.
        const int fd = ::open(sys::encodedPath(paths.last()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::ftruncate(fd, size);
        ::close(fd);
    }
    const auto fileSystem = std::make_shared<ProductionFileIOService>();
    const auto io = std::make_shared<DestinationIO>(QString::fromLatin1(DestinationIO::kDestinationQueueLabel));
    const FinalNamePlanner planner(fileSystem);
    qint64 peakGrowth = 0;
    for (auto _ : state) {
        auto [staged, existing] = fileSystem->openForReading(paths[0], paths[1], io);
        bench::resetPeakResident();
        const qint64 before = bench::peakResidentBytes();
        bool identical = false;
        // The lambda is called on the spot, and its closure lives until the end of the full
        // statement. await returns within that statement, so the captured references stay valid
        // while the coroutine runs.
        bench::await([&]() -> Task<void> {
            identical = co_await planner.contentsMatch(staged, existing, paths[1], size,
                                                       []() -> Task<bool> { co_return false; });
        }());
        peakGrowth = std::max(peakGrowth, bench::peakResidentBytes() - before);
        // A comparison that ended early with a difference would look fast and small, so a wrong
        // answer turns the figure into an error.
        if (!identical)
            state.SkipWithError("identical files compared as different");
        staged->close();
        existing->close();
    }
    state.counters["peak_growth_MB"] = double(peakGrowth) / MiB;
    // Reported next to the measured growth for the reader to compare: two chunks plus 8 MiB.
    // Nothing here enforces it.
    state.counters["limit_MB"] = double(2 * FinalNamePlanner::kMiddleChunkSize + 8 * MiB) / MiB;
    state.SetBytesProcessed(state.iterations() * size);
}

// A folder of 10,000 files (IMG.HEIC, IMG (1).HEIC ... IMG (9999).HEIC) and
// 10,000 claims of the matching JPG names.
struct CrowdedFolder {
    QTemporaryDir dir;
    VariantNamePlanner::Claims claims;

    CrowdedFolder()
    {
        for (int number = 0; number < 10000; ++number) {
            const QString stem = number == 0 ? QStringLiteral("IMG") : QStringLiteral("IMG (%1)").arg(number);
            // Opening for writing is enough to create the empty file; the temporary QFile closes
            // it at the end of the statement.
            QFile(dir.filePath(stem + QStringLiteral(".HEIC"))).open(QIODevice::WriteOnly);
            ++claims.folder[FilenameClaims<int>::claimKey(stem + QStringLiteral(".JPG"))];
        }
    }
};

CrowdedFolder& crowdedFolder()
{
    static CrowdedFolder folder;
    return folder;
}

void BM_PlanGroupStemFree(benchmark::State& state)
{
    CrowdedFolder& folder = crowdedFolder();
    const VariantNamePlanner planner;
    // No name in the folder begins with PHOTO, so neither a file nor a claim stands in the way of
    // this stem.
    const VariantNamePlanner::GroupStemQuery query {QStringLiteral("PHOTO"), QStringLiteral("HEIC"),
                                                    QStringLiteral("JPG"), folder.dir.path(), true,
                                                    QStringLiteral("MOV")};
    for (auto _ : state)
        benchmark::DoNotOptimize(planner.planGroupStem(query, folder.claims));
}

// Every candidate up to IMG (9998) is taken: the longest search there is.
void BM_PlanGroupStemWorst(benchmark::State& state)
{
    CrowdedFolder& folder = crowdedFolder();
    const VariantNamePlanner planner;
    const VariantNamePlanner::GroupStemQuery query {QStringLiteral("IMG"), QStringLiteral("HEIC"), std::nullopt,
                                                    folder.dir.path(), false, std::nullopt};
    for (auto _ : state)
        benchmark::DoNotOptimize(planner.planGroupStem(query, folder.claims));
}

// Real time, because the CPU time of the benchmark's own thread would leave out work done on
// decoder threads.
BENCHMARK(BM_HeicToJpeg12MP)->ArgName("one_core")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeicDecode12MP)->ArgName("one_core")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeicToJpegBesidesDecode12MP)
    ->ArgName("one_core")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
// The two sizes show different costs: with 4,096 bytes the work per file dominates, with 200 MiB
// the throughput. The fixed count bounds the data written.
BENCHMARK(BM_WriteResources)->Arg(4096)->Arg(200 * MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyResourcesWithCp)->Arg(200 * MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CompareIdentical2GB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// In microseconds, while the long search below is given in milliseconds; mind the units when
// comparing the two.
BENCHMARK(BM_PlanGroupStemFree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanGroupStemWorst)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is made, which picks the platform plugin.
    // Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Debug lines are off, as in a user's run.
    QLoggingCategory::setFilterRules(QStringLiteral("com.lumvale.app.*.debug=false"));
    // Takes the flags it knows out of argc and argv, such as the filter that
    // RunSpecifiedBenchmarks applies.
    benchmark::Initialize(&argc, argv);
    // Encodes the picture now; otherwise the first benchmark that asks for it would do so inside
    // its timed loop.
    heicFixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
