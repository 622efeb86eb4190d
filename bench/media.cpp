/*
 * Measures thumbnail decoding, HEIC to JPEG conversion and movie remuxing, with an external tool
 * and a plain kernel copy as yardsticks. The benchmarks read one shared set of generated files and
 * write their results beside them, in a temporary directory, under numbered names; results are
 * removed outside the timed part. The order of registration matters, because benchmarks run in
 * that order and one leaves its mean time in a global that a later one divides by. The memory
 * figures are peaks of the whole process, so each of them is taken against a mark reset just
 * before the work.
 */
#include "benchsupport.h"

#include "platform/fs/syscalls.h"
#include "platform/media/avinput.h"
#include "platform/media/avpointers.h"
#include "platform/media/exifblock.h"
#include "platform/media/heifwriter.h"
#include "platform/media/imagedecoder.h"
#include "platform/media/jpegconverter.h"
#include "platform/media/jpegwriter.h"
#include "platform/media/mediafile.h"
#include "platform/media/moviewriter.h"
#include "platform/media/newfile.h"
#include "platform/media/videoremuxer.h"
#include "platform/photos/imagemanager.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"

#include <QColorSpace>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <atomic>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace lv;

const QSize kTwelveMegapixels(4032, 3024);

using bench::cameraPicture;
using bench::peakResidentBytes;
using bench::resetPeakResident;

// The directory has to stay the first member: the path initialisers below it call dir.filePath(),
// and members are built in the order they are declared. Destroying the object removes the
// directory with everything the benchmarks left in it.
struct Fixtures {
    QTemporaryDir dir;
    QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    QString heic = dir.filePath(QStringLiteral("photo.heic"));
    QString movie = dir.filePath(QStringLiteral("movie.mov"));
    qint64 movieBytes = 0;

    Fixtures()
    {
        // The level holds for the whole process, so FFmpeg's chatter stays out of the figures of
        // the later benchmarks too.
        av_log_set_level(AV_LOG_ERROR);
        const QImage picture = cameraPicture(kTwelveMegapixels);
        JpegWriter::Metadata metadata;
        metadata.iccProfile = QColorSpace(QColorSpace::SRgb).iccProfile();
        metadata.exif = ExifBlock::make(QDateTime::currentDateTime(), 1);
        writeNewFile(jpeg, JpegWriter::encode(picture, 0.9, metadata));
        HeifWriter::Options options;
        options.iccProfile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        options.exif = metadata.exif;
        options.orientation = 6;
        options.thumbnailSize = 320;
        HeifWriter::write(heic, picture, options);
        MovieWriter::Options movieOptions;
        movieOptions.size = {1920, 1080};
        movieOptions.seconds = 4;
        MovieWriter::write(movie, movieOptions);
        // Taken once the movie is complete; it serves as the byte count for throughput and as the
        // end of the sendfile loop.
        movieBytes = QFile(movie).size();
    }
};

Fixtures& fixtures()
{
    // Built by the first call and by one thread only, even if several ask at once, as the language
    // guarantees for a local static.
    static Fixtures instance;
    return instance;
}

// The number comes last, after any extension in the stem: "converted.jpg" gives "converted.jpg-0",
// and the next call with "remuxed.mp4" gives "remuxed.mp4-1". One atomic counter serves every
// stem, so no two calls in a run share a name, even from several threads.
QString scratchPath(const char* stem)
{
    static std::atomic<int> counter {0};
    return fixtures().dir.filePath(QStringLiteral("%1-%2").arg(QLatin1String(stem)).arg(counter++));
}

// Each benchmark thread runs this loop on its own, and the library adds up the items of all
// threads. DoNotOptimize keeps the decoded image, which nothing else uses, from being optimised
// away.
void thumbnail(benchmark::State& state, const QString& path, bool fast)
{
    const ImageTarget target {{256, 256}, ContentMode::aspectFill, fast};
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageDecoder::decode(path, target));
    state.SetItemsProcessed(state.iterations());
}

void BM_ThumbnailJpeg12MP(benchmark::State& state)
{
    thumbnail(state, fixtures().jpeg, false);
}

void BM_ThumbnailHeic12MPFast(benchmark::State& state)
{
    thumbnail(state, fixtures().heic, true);
}

// A grid of 40 12-megapixel HEIC photos (a phone's 320-pixel thumbnail in each)
// asking for its sharp 256-pixel tiles at once, as the library window does: the
// time until every tile has come and the peak resident memory above the start.
void BM_GridOf40Heic12MPTiles(benchmark::State& state)
{
    constexpr int kTiles = 40;
    QTemporaryDir folder;
    LibraryWriter writer = LibraryWriter::create(folder.filePath(QStringLiteral("Library")));
    QList<NewAsset> assets;
    for (int i = 0; i < kTiles; ++i) {
        NewAsset asset;
        asset.mediaType = AssetMediaType::image;
        const QString name = QStringLiteral("IMG_%1.HEIC").arg(i);
        // Forty separate assets, all of them backed by the same HEIC file under different names.
        asset.resources.append({AssetResourceType::photo, fixtures().heic, name, QStringLiteral("public.heic"),
                                ResourceAvailability::local});
        assets.append(asset);
    }
    writer.addAssets(assets);
    const std::shared_ptr<PhotoLibrary> library = PhotoLibrary::open(folder.filePath(QStringLiteral("Library")));
    const FetchResult<Asset> timeline = library->fetchAssets();
    ImageManager::RequestOptions options;
    options.deliveryMode = ImageManager::DeliveryMode::highQualityFormat;
    options.resizeMode = ImageManager::ResizeMode::exact;
    options.priority = TaskPriority::medium;
    // The allocator's thresholds the application sets: large buffers are handed back when freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // These settings outlast the benchmark and apply to whatever runs after it: 1 MiB for a
    // mapping of its own, 128 KiB of free heap top before trimming. Setting them also stops glibc
    // from adjusting the thresholds by itself.
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
    for (auto _ : state) {
        // A new manager for each iteration, so that no image held by the previous one can answer a
        // request.
        ImageManager manager(library);
        // Reset first, then read: the peak has just fallen back to the present resident size,
        // which makes it the starting level.
        bench::resetPeakResident();
        const qint64 before = peakResidentBytes();
        int delivered = 0;
        for (qsizetype i = 0; i < timeline.count(); ++i) {
            // The callback writes to a plain int on this stack frame. It must therefore come on
            // the waiting thread, once per request, and before the wait below ends.
            manager.requestImage(timeline.object(i), {256, 256}, ContentMode::aspectFill, options,
                                 [&delivered](const QImage&, const ImageManager::ResultInfo&) { ++delivered; });
        }
        bench::spinUntil([&delivered, &timeline] { return delivered == timeline.count(); });
        // Assigned, not added up, so the report shows the figure of the last iteration.
        state.counters["peakAboveStart_MiB"] = double(peakResidentBytes() - before) / (1024.0 * 1024.0);
    }
    state.SetItemsProcessed(state.iterations() * kTiles);
}
// Registered ahead of the others, so it runs before them. Three fixed iterations replace the
// library's own search for a count, and wall time is what counts because the wait is for tiles,
// not for this thread's work.
BENCHMARK(BM_GridOf40Heic12MPTiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ThumbnailHeic12MPFullDecode(benchmark::State& state)
{
    thumbnail(state, fixtures().heic, false);
}

// Mean wall time of one conversion, for the tool's benchmark to compare with.
double g_converterMeanMs = 0;

// Run both pinned to one core, the tool's child process with them:
// BENCHMARK_FILTER='HeicToJpeg|HeifConvertTool' taskset -c 5 scripts/bench media
void BM_HeicToJpeg12MP(benchmark::State& state)
{
    // Timed by hand beside the library's clock, because a benchmark can't read another's result.
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        const QString destination = scratchPath("converted.jpg");
        QElapsedTimer timer;
        timer.start();
        JpegConverter::convert(fixtures().heic, destination, 0.85);
        nanoseconds += timer.nsecsElapsed();
        state.PauseTiming();
        QFile::remove(destination);
        state.ResumeTiming();
    }
    // Nanoseconds to milliseconds per conversion: 2,400,000,000 ns over 8 iterations is 300 ms.
    // The library may call the function several times while it looks for an iteration count; the
    // last call's mean stays.
    g_converterMeanMs = double(nanoseconds) / 1e6 / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_RemuxMovToMp4(benchmark::State& state)
{
    for (auto _ : state) {
        const QString destination = scratchPath("remuxed.mp4");
        VideoRemuxer::remux(fixtures().movie, destination, VideoContainer::mpeg4);
        state.PauseTiming();
        QFile::remove(destination);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * fixtures().movieBytes);
}

// The reference tool on the same file in the same run; the converter should
// take at most 0.7 of this time.
void BM_HeifConvertTool12MP(benchmark::State& state)
{
    const QString tool = QStringLiteral("heif-convert");
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        // The extension is added after the number because the tool picks its output format from
        // the file name's ending.
        const QString destination = scratchPath("reference") + QStringLiteral(".jpg");
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        // Quality 85 matches the converter's 0.85. The time includes starting the process.
        process.start(tool, {QStringLiteral("-q"), QStringLiteral("85"), fixtures().heic, destination});
        // A tool that can't be started, runs over 60 seconds or returns an error ends up here.
        // SkipWithError doesn't leave the loop, hence the break.
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("heif-convert is missing (scripts/bench installs libheif-examples)");
            break;
        }
        nanoseconds += timer.nsecsElapsed();
        state.PauseTiming();
        QFile::remove(destination);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    // Ours over the tool's, when both ran in this process.
    if (g_converterMeanMs > 0 && nanoseconds > 0)
        state.counters["converter_over_tool"] = g_converterMeanMs / (double(nanoseconds) / 1e6 / double(state.iterations()));
}

// Appends an H.264 filler-data unit so that a packet of a small clip weighs
// what a camera's does; decoders skip it, the remuxer copies it like any byte.
void padWithFiller(AVPacket* packet, int bytes)
{
    const int old = packet->size;
    // Growing may move the data, so the pointer to the filler is taken only afterwards, from the
    // old size.
    av_grow_packet(packet, bytes);
    uint8_t* filler = packet->data + old;
    // The unit starts with a four-byte big-endian length that doesn't count itself: 200,000 bytes
    // give 199,996, written as 00 03 0D 3C. The clip's own units must use four-byte lengths as
    // well.
    const uint32_t length = uint32_t(bytes - 4);
    filler[0] = uint8_t(length >> 24);
    filler[1] = uint8_t(length >> 16);
    filler[2] = uint8_t(length >> 8);
    filler[3] = uint8_t(length);
    filler[4] = 12; // filler data
    // Six bytes are not padding: four of length, one of header and the closing 0x80, which holds
    // the stop bit. For 200,000 bytes the 0xFF run covers offsets 5 to 199,998. `bytes` must be at
    // least 6.
    memset(filler + 5, 0xFF, size_t(bytes - 6));
    filler[bytes - 1] = 0x80;
}

// A movie of about `bytes` bytes at 48 Mbit/s: the frames of a short clip again and again.
QString largeMovie(qint64 bytes)
{
    const QString path = fixtures().dir.filePath(QStringLiteral("large-%1.mov").arg(bytes));
    // The size is part of the name, so repeated calls for one size reuse the file instead of
    // writing it again.
    if (QFile::exists(path))
        return path;
    const MediaFile clipFile = MediaFile::open(fixtures().movie);
    const AvInput clip(clipFile);
    std::vector<AvPacketPtr> packets;
    AvPacketPtr packet(av_packet_alloc());
    while (av_read_frame(clip.context(), packet.get()) >= 0) {
        // The clone keeps its own reference to the data, so the packet being read into can be
        // released and used again.
        packets.emplace_back(av_packet_clone(packet.get()));
        av_packet_unref(packet.get());
    }
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "mov", sys::encodedPath(path).constData());
    AVStream* stream = avformat_new_stream(out, nullptr);
    const AVStream* in = clip.context()->streams[clip.videoStreamIndex()];
    avcodec_parameters_copy(stream->codecpar, in->codecpar);
    // Zero lets the muxer choose the tag that fits its container.
    stream->codecpar->codec_tag = 0;
    // Only a request: writing the header may change the stream's time base, which is why each
    // packet is rescaled later.
    stream->time_base = in->time_base;
    avio_open(&out->pb, sys::encodedPath(path).constData(), AVIO_FLAG_WRITE);
    if (avformat_write_header(out, nullptr) < 0)
        throw std::runtime_error("cannot write the large movie");
    // Added to each packet on top of its own data: 1.6 Mbit a frame, which at 30 frames a second
    // is the rate named above.
    const int frameBytes = 200'000;
    // Length of one pass in the input's time base. It needs at least one packet, and the last one
    // read must also be the last one shown.
    const int64_t clipDuration = packets.back()->pts + packets.back()->duration - packets.front()->pts;
    qint64 written = 0;
    // The target is tested only between passes, so the file can exceed `bytes` by up to one whole
    // pass.
    for (int64_t offset = 0; written < bytes; offset += clipDuration) {
        for (const AvPacketPtr& source : packets) {
            // A clone is padded and shifted, so the stored packet keeps its size and times for the
            // next pass.
            AvPacketPtr copy(av_packet_clone(source.get()));
            padWithFiller(copy.get(), frameBytes);
            // The offset is in the input's time base, so it has to be added before the rescaling.
            copy->pts += offset;
            copy->dts += offset;
            // All packets go to the single output stream, so the clip must hold nothing but video.
            copy->stream_index = 0;
            av_packet_rescale_ts(copy.get(), in->time_base, stream->time_base);
            written += copy->size;
            // Does no interleaving, which one stream in decoding order doesn't need, and leaves
            // the packet to its owner.
            av_write_frame(out, copy.get());
        }
    }
    // The trailer writes the movie's index, so it must come while the output is still open.
    av_write_trailer(out);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return path;
}

// Peak memory of a remux must not grow with the movie: compare the sizes.
void BM_RemuxLargeMovie(benchmark::State& state)
{
    // The argument is in MiB: 100 becomes 104,857,600 bytes.
    const qint64 bytes = state.range(0) << 20;
    // Made before the loop, so writing the movie is not timed.
    const QString source = largeMovie(bytes);
    qint64 peakGrowth = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        const QString destination = scratchPath("large.mp4");
        resetPeakResident();
        const qint64 before = peakResidentBytes();
        VideoRemuxer::remux(source, destination, VideoContainer::mpeg4);
        peak = std::max(peak, peakResidentBytes());
        peakGrowth = std::max(peakGrowth, peak - before);
        state.PauseTiming();
        QFile::remove(destination);
        state.ResumeTiming();
    }
    state.counters["peak_growth_MB"] = double(peakGrowth) / (1 << 20);
    state.counters["peak_rss_MB"] = double(peak) / (1 << 20);
    // The real file size, since the movie is somewhat larger than asked for.
    state.SetBytesProcessed(state.iterations() * QFile(source).size());
}

// The same bytes copied as plainly as the kernel allows, for comparison.
void BM_CopySameMovie(benchmark::State& state)
{
    for (auto _ : state) {
        const QByteArray destination = sys::encodedPath(scratchPath("copied.mov"));
        const int in = ::open(sys::encodedPath(fixtures().movie).constData(), O_RDONLY);
        const int out = ::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        off_t offset = 0;
        // sendfile may copy less than asked and moves `offset` on by what it copied, so the loop
        // asks for the rest until the end, an error or a zero return. The fsync after it is timed
        // too.
        while (offset < fixtures().movieBytes && ::sendfile(out, in, &offset, size_t(fixtures().movieBytes - offset)) > 0) {
        }
        ::fsync(out);
        ::close(in);
        ::close(out);
        state.PauseTiming();
        ::unlink(destination.constData());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * fixtures().movieBytes);
}

// hardware_concurrency() may return 0 when the count is unknown; a benchmark needs at least one
// thread. It must stay above the registrations that use it, as they are initialised in the order
// of the file.
const int kCores = int(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_ThumbnailJpeg12MP)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_ThumbnailHeic12MPFast)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_ThumbnailHeic12MPFullDecode)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_HeicToJpeg12MP)->Unit(benchmark::kMillisecond)->Threads(1)->UseRealTime();
// Must follow the converter's registration: without a mean from that one, the ratio is left out.
BENCHMARK(BM_HeifConvertTool12MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemuxMovToMp4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopySameMovie)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemuxLargeMovie)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(100)->Arg(1000)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object, which loads the platform plugin when it is
    // built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Debug lines are off, as in a user's run.
    QLoggingCategory::setFilterRules(QStringLiteral("com.lumvale.app.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    // Builds the files now, so that the first benchmark doesn't pay for it.
    fixtures();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
