#include "platform/media/exifblock.h"
#include "platform/media/heifwriter.h"
#include "platform/media/imagedecoder.h"
#include "platform/media/jpegconverter.h"
#include "platform/media/jpegwriter.h"
#include "platform/media/moviewriter.h"
#include "platform/media/newfile.h"
#include "platform/media/videoremuxer.h"

#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <atomic>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace lv;

const QSize kTwelveMegapixels(4032, 3024);

// Camera-like content: smooth light with sensor noise, so the files have a
// realistic size (a few megabytes) rather than compressing to nothing.
QImage cameraPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient light(0, 0, size.width(), size.height());
    light.setColorAt(0, QColor(40, 90, 160));
    light.setColorAt(1, QColor(230, 180, 90));
    painter.fillRect(image.rect(), light);
    painter.end();
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width() * 3; ++x)
            line[x] = uchar(std::clamp(int(line[x]) + int(random.bounded(24)) - 12, 0, 255));
    }
    return image;
}

struct Fixtures {
    QTemporaryDir dir;
    QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    QString heic = dir.filePath(QStringLiteral("photo.heic"));
    QString movie = dir.filePath(QStringLiteral("movie.mov"));
    qint64 movieBytes = 0;

    Fixtures()
    {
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
        movieBytes = QFile(movie).size();
    }
};

Fixtures& fixtures()
{
    static Fixtures instance;
    return instance;
}

QString scratchPath(const char* stem)
{
    static std::atomic<int> counter {0};
    return fixtures().dir.filePath(QStringLiteral("%1-%2").arg(QLatin1String(stem)).arg(counter++));
}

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

void BM_ThumbnailHeic12MPFullDecode(benchmark::State& state)
{
    thumbnail(state, fixtures().heic, false);
}

void BM_HeicToJpeg12MP(benchmark::State& state)
{
    for (auto _ : state) {
        const QString destination = scratchPath("converted.jpg");
        JpegConverter::convert(fixtures().heic, destination, 0.85);
        state.PauseTiming();
        QFile::remove(destination);
        state.ResumeTiming();
    }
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

// The same bytes copied as plainly as the kernel allows, for comparison.
void BM_CopySameMovie(benchmark::State& state)
{
    for (auto _ : state) {
        const QByteArray destination = QFile::encodeName(scratchPath("copied.mov"));
        const int in = ::open(QFile::encodeName(fixtures().movie).constData(), O_RDONLY);
        const int out = ::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        off_t offset = 0;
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

const int kCores = int(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_ThumbnailJpeg12MP)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_ThumbnailHeic12MPFast)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_ThumbnailHeic12MPFullDecode)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_HeicToJpeg12MP)->Unit(benchmark::kMillisecond)->Threads(1)->UseRealTime();
BENCHMARK(BM_RemuxMovToMp4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopySameMovie)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixtures();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
