#include "photolibrary/decodedthumbnailcache.h"
#include "photolibrary/gridthumbnailassets.h"
#include "photolibrary/photofetchqueries.h"
#include "photolibrary/screenshotphotolibraryservice.h"
#include "platform/async/spawn.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kAssetCount = 100000;
constexpr qsizetype kTilesPerFrame = 200;
constexpr QSizeF kTileSize(256, 256);

// 100,000 assets, one every 45 minutes from the start of 2019 (about 8.5 years),
// every tenth a video and every 25th without a date.
struct TimelineCatalog {
    QTemporaryDir root;
    QString folder = root.filePath("Timeline");

    TimelineCatalog()
    {
        lv::LibraryWriter writer = lv::LibraryWriter::create(folder);
        const lv::Date start = lv::Date::fromQDateTime(QDateTime(QDate(2019, 1, 1), QTime(0, 0), Qt::LocalTime));
        QList<lv::NewAsset> chunk;
        for (int n = 0; n < kAssetCount; ++n) {
            lv::NewAsset asset;
            if (n % 25 != 0)
                asset.creationDate = start.addingSeconds(n * 2700.0);
            asset.mediaType = n % 10 == 0 ? lv::AssetMediaType::video : lv::AssetMediaType::image;
            chunk.append(asset);
            if (chunk.size() == 20000)
                writer.addAssets(std::exchange(chunk, {}));
        }
    }
};

const QString& timelineFolder()
{
    static TimelineCatalog catalog;
    return catalog.folder;
}

// The sidebar's year list and every month header's count.
void yearListAndMonthCounts(benchmark::State& state)
{
    const auto library = lv::PhotoLibrary::open(timelineFolder());
    qint64 months = 0;
    for (auto _ : state) {
        months = 0;
        for (const lv::PhotoLibraryYearCount& year : lv::PhotoFetchQueries::yearCounts(*library, [] { return false; })) {
            for (int month = 1; month <= 12; ++month) {
                const auto scope = lv::PhotoFetchScope::timeline(year.year, month);
                benchmark::DoNotOptimize(library->fetchAssets(lv::PhotoFetchQueries::fetchOptions(scope)).count());
                ++months;
            }
        }
    }
    state.counters["months"] = double(months);
}

lv::Task<void> fillCache(lv::DecodedThumbnailCache& cache, const QList<lv::AssetDescriptor>& tiles)
{
    QImage decoded(kTileSize.toSize(), QImage::Format_RGBA8888_Premultiplied);
    decoded.fill(QColor(90, 140, 200));
    const lv::DecodedThumbnailCache::Decoder decoder = [decoded](const lv::DecodedThumbnailCache::Key&)
        -> lv::Task<std::optional<QImage>> { co_return decoded.copy(); };
    for (const lv::AssetDescriptor& tile : tiles) {
        const lv::DecodedThumbnailCache::Key key{tile.id, kTileSize, lv::ThumbnailDeliveryMode::highQuality, 0};
        co_await cache.image(key, decoder);
    }
}

// One frame of the grid: each visible tile finds its asset in the preheated
// window, its image in the decoded cache, and turns it into a pixmap to paint.
lv::Task<void> paintFrames(benchmark::State& state)
{
    lv::ScreenshotPhotoLibraryService service;
    lv::GridThumbnailAssets grid(service);
    lv::DecodedThumbnailCache cache(256 << 20, 1024, [](const lv::DecodedThumbnailCache::Key&)
                                        -> lv::Task<std::optional<QImage>> { co_return std::nullopt; });
    QList<lv::AssetDescriptor> window;
    for (int n = 1; n <= 500; ++n)
        window.append(*service.asset(QStringLiteral("tile-%1").arg(n)));
    co_await grid.update(window);
    const QList<lv::AssetDescriptor> visible = window.mid(150, kTilesPerFrame);
    co_await fillCache(cache, visible);
    const std::function<bool()> isCurrent = [] { return true; };
    qint64 painted = 0;
    for (auto _ : state) {
        painted = 0;
        for (const lv::AssetDescriptor& tile : visible) {
            const auto asset = co_await grid.thumbnailAsset(tile.id, 0, isCurrent);
            const auto image = cache.cachedImage(asset->descriptor().id, kTileSize, asset->contentRevision());
            // Taken as it is: converting each tile to the screen's format would
            // cost about a tenth of a millisecond per tile.
            const QPixmap pixmap = QPixmap::fromImage(*image, Qt::NoFormatConversion);
            benchmark::DoNotOptimize(pixmap.cacheKey());
            ++painted;
        }
    }
    state.counters["tiles"] = double(painted);
}

void gridFrameFromDecodedCache(benchmark::State& state)
{
    const auto driver = lv::spawn([&state] { return paintFrames(state); });
    while (!driver.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

BENCHMARK(yearListAndMonthCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(gridFrameFromDecodedCache)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
