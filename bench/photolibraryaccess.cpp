/*
 * Times the app's own library layer over 100,000 assets: the year and month counts, a painted grid
 * frame, the sidebar's collection tree and a catch-up over the change history. Each catalog is a
 * function-local static, built once on first use, while the grid runs on a screenshot service
 * instead. Coroutine benchmarks are spawned from a plain function that keeps the event loop
 * turning until they finish, because they hold a reference to its state. The tree and the catch-up
 * also report the longest stall of the main thread.
 */
#include "benchsupport.h"
#include "persistence/autoexport/productionautosyncmetadatafileio.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "photolibrary/decodedthumbnailcache.h"
#include "photolibrary/globalphotochangetokenstore.h"
#include "photolibrary/gridthumbnailassets.h"
#include "photolibrary/photofetchqueries.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "photolibrary/screenshotphotolibraryservice.h"
#include "platform/async/spawn.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/photolibraryauthorization.h"

#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kAssetCount = 100000;
constexpr qsizetype kTilesPerFrame = 200;
// Used for the image, the key it is stored under and the later lookup. These have to agree, or
// paintFrames finds nothing in the cache.
constexpr QSizeF kTileSize(256, 256);

// 100,000 assets, one every 45 minutes from the start of 2019 (about 8.5 years),
// every tenth a video and every 25th without a date.
struct TimelineCatalog {
    // Declared before folder, whose initialiser reads it.
    QTemporaryDir root;
    QString folder = root.filePath("Timeline");

    TimelineCatalog()
    {
        lv::LibraryWriter writer = lv::LibraryWriter::create(folder);
        const lv::Date start = lv::Date::fromQDateTime(QDateTime(QDate(2019, 1, 1), QTime(0, 0), Qt::LocalTime));
        QList<lv::NewAsset> chunk;
        for (int n = 0; n < kAssetCount; ++n) {
            lv::NewAsset asset;
            // Dates and types overlap: 4,000 assets have no date, 10,000 are videos, and the 2,000
            // multiples of 50 are both. The last date, 99,999 steps of 2,700 seconds on, falls in
            // July 2027.
            if (n % 25 != 0)
                asset.creationDate = start.addingSeconds(n * 2700.0);
            asset.mediaType = n % 10 == 0 ? lv::AssetMediaType::video : lv::AssetMediaType::image;
            chunk.append(asset);
            // std::exchange hands over the full chunk and leaves an empty one. The asset count
            // must be a multiple of 20,000 (here five chunks), since a shorter rest would not be
            // written after the loop.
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
        // Reset in each iteration, so the counter shows one pass rather than the sum of all.
        months = 0;
        for (const lv::PhotoLibraryYearCount& year : lv::PhotoFetchQueries::yearCounts(*library, [] { return false; })) {
            // All twelve months are counted, also those without assets. Nine years in the list
            // would make 108 fetches.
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
    // A coroutine lambda reads its captures from the closure object, so decoder has to outlive
    // each load; awaiting the loads one by one ensures that. copy() gives every tile its own
    // pixels, 256 x 256 x 4 bytes = 256 KiB, or 50 MiB for 200 tiles, where a plain return would
    // share one buffer.
    const lv::DecodedThumbnailCache::Decoder decoder = [decoded](const lv::DecodedThumbnailCache::Key&)
        -> lv::Task<std::optional<QImage>> { co_return decoded.copy(); };
    for (const lv::AssetDescriptor& tile : tiles) {
        // The last field is the content revision, stored as 0. paintFrames looks up with the
        // asset's own revision, so the service's assets must report 0 as well.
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
    // The cache's own source finds nothing, so the images come from fillCache's decoder alone.
    lv::DecodedThumbnailCache cache(256 << 20, 1024, [](const lv::DecodedThumbnailCache::Key&)
                                        -> lv::Task<std::optional<QImage>> { co_return std::nullopt; });
    QList<lv::AssetDescriptor> window;
    for (int n = 1; n <= 500; ++n)
        window.append(*service.asset(QStringLiteral("tile-%1").arg(n)));
    co_await grid.update(window);
    // Takes tile-151 to tile-350, which leaves 150 preheated tiles on either side of the visible
    // ones.
    const QList<lv::AssetDescriptor> visible = window.mid(150, kTilesPerFrame);
    co_await fillCache(cache, visible);
    const std::function<bool()> isCurrent = [] { return true; };
    qint64 painted = 0;
    for (auto _ : state) {
        painted = 0;
        for (const lv::AssetDescriptor& tile : visible) {
            // The asset and the image are both dereferenced unchecked: the loop relies on the
            // window having been preheated and the cache filled before it.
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
    // The coroutine works on state by reference, so this function may not return before it has
    // finished. WaitForMoreEvents sleeps between events instead of spinning.
    const auto driver = lv::spawn([&state] { return paintFrames(state); });
    while (!driver.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The consent granted, for a library folder.
struct GrantedLibrary {
    explicit GrantedLibrary(const QString& folder)
    {
        // Set before the authorization is constructed, so the consent is already there when it
        // gets the defaults.
        defaults.setValue(lv::PhotoLibraryAuthorization::kDefaultsKey, true);
        connection = std::make_shared<lv::PhotoLibraryConnection>(
            folder, std::make_shared<lv::PhotoLibraryAuthorization>(folder, defaults, nullptr));
    }
    // Declared before connection and therefore destroyed after it.
    lv::InMemoryUserDefaults defaults;
    std::shared_ptr<lv::PhotoLibraryConnection> connection;
};

// 100,000 assets and 1,000 albums of 100 assets each, in ten top-level folders
// of ten folders each.
struct CollectionsCatalog {
    QTemporaryDir root;
    QString folder = root.filePath("Collections");
    QStringList albums;

    CollectionsCatalog()
    {
        lv::LibraryWriter writer = lv::LibraryWriter::create(folder);
        QStringList assets;
        for (int chunk = 0; chunk < kAssetCount / 20000; ++chunk) {
            QList<lv::NewAsset> batch;
            for (int n = 0; n < 20000; ++n) {
                lv::NewAsset asset;
                // The number runs on across chunks: the second chunk starts at 20,000 x 600 =
                // 12,000,000, so no two assets share a date.
                asset.creationDate = lv::Date((chunk * 20000 + n) * 600.0);
                batch.append(asset);
            }
            assets += writer.addAssets(batch);
        }
        for (int top = 0; top < 10; ++top) {
            const QString outer = writer.createFolder(QStringLiteral("Year %1").arg(2015 + top));
            for (int inner = 0; inner < 10; ++inner) {
                const QString trip = writer.createFolder(QStringLiteral("Trip %1").arg(inner), outer);
                for (int album = 0; album < 10; ++album) {
                    const QString id = writer.createAlbum(QStringLiteral("Day %1").arg(album), trip);
                    // albums.size() is the number of albums finished so far, so the first takes
                    // assets 0 to 99 and the last 99,900 to 99,999. The append has to come after
                    // this line, or the slices would shift by one album.
                    writer.addToAlbum(id, assets.mid(albums.size() * 100, 100));
                    albums.append(id);
                }
            }
        }
    }
};

lv::Task<void> treeWithCounts(benchmark::State& state)
{
    static const CollectionsCatalog catalog;
    GrantedLibrary granted(catalog.folder);
    lv::PhotoLibraryManager manager(granted.connection, nullptr);
    qint64 counted = 0;
    for (auto _ : state) {
        // Without this, iterations after the first would be answered from the caches that the
        // first one filled.
        manager.invalidateCaches(std::nullopt, std::nullopt);
        const QList<lv::PhotoCollectionDescriptor> tree = co_await manager.loadCollectionTree();
        QList<lv::TaskHandle<qint64>> counts;
        for (const QString& album : lv::PhotoCollectionDescriptor::albumIdentifiers(tree)) {
            const lv::PhotoFetchScope scope = lv::PhotoFetchScope::album(album);
            // All 1,000 counts are spawned before the first is awaited, so they can overlap. The
            // scope is copied because it ends with each turn of the loop; manager can be a
            // reference because every handle is awaited below.
            counts.append(lv::spawn([&manager, scope] { return manager.cachedAssetCount(scope); }));
        }
        // One asset belongs to one album, so a full pass adds up to 1,000 x 100 = 100,000.
        counted = 0;
        for (const lv::TaskHandle<qint64>& count : counts)
            counted += co_await count.value();
    }
    state.counters["albums"] = double(catalog.albums.size());
    state.counters["assetsCounted"] = double(counted);
}

// The sidebar from empty caches: the collection tree and every album's count.
void collectionTreeWithAlbumCounts(benchmark::State& state)
{
    lv::bench::StallMeter meter(1);
    meter.start();
    const auto driver = lv::spawn([&state] { return treeWithCounts(state); });
    meter.runUntil([&] { return driver.isFinished(); });
    state.counters["longestMainThreadStallMs"] = meter.longestGapMs();
}

constexpr int kChangeCount = 10000;

// A library whose history after `start` holds 10,000 transactions.
struct ChangedCatalog {
    QTemporaryDir root;
    QString folder = root.filePath("Changed");
    lv::ChangeToken start;

    ChangedCatalog()
    {
        lv::LibraryWriter writer = lv::LibraryWriter::create(folder);
        QList<lv::NewAsset> batch(kAssetCount);
        const QStringList assets = writer.addAssets(batch);
        // Taken after the insert and before the edits, so that the history from here on holds the
        // favourites alone.
        start = lv::PhotoLibrary::open(folder)->currentChangeToken();
        // Every seventh asset is edited once. The highest index is 9,999 x 7 = 69,993, which stays
        // inside the 100,000.
        for (int n = 0; n < kChangeCount; ++n)
            writer.setFavorite(assets[n * 7], true);
    }
};

// A catch-up over 10,000 persistent changes, with the main loop kept running.
void catchUpOverTenThousandChanges(benchmark::State& state)
{
    static const ChangedCatalog catalog;
    GrantedLibrary granted(catalog.folder);
    QTemporaryDir stateRoot;
    auto store = std::make_shared<lv::GlobalPhotoChangeTokenStore>(
        stateRoot.path(), std::make_shared<lv::ProductionAutoSyncMetadataFileIO>());
    lv::bench::StallMeter meter(1);
    meter.start();
    qint64 updated = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the token back to the point before the edits. If a catch-up has moved it on, the
        // next iteration would otherwise have nothing left to read.
        store->save(catalog.start);
        lv::PhotoLibraryPersistentChangeAdapter adapter(granted.connection, store, std::nullopt, {},
                                                        std::make_shared<lv::SystemAutoSyncClock>());
        bool finished = false;
        // The subscription is kept in a variable for the whole iteration. std::get throws if the
        // result holds something other than an event, so a failed catch-up ends the run instead of
        // giving a time.
        const auto subscription = adapter.changes([&](const lv::PhotoLibraryChangeProviding::Result& result) {
            updated = std::get<lv::PhotoLibraryPersistentChangeEvent>(result).updatedLocalIdentifiers.size();
            finished = true;
        });
        state.ResumeTiming();
        adapter.catchUp(lv::PhotoLibraryPersistentChangeAdapter::ReconcileTrigger::safetyNet);
        // Keeps the main loop running until the callback has set finished, so the time covers the
        // catch-up up to its delivered event.
        meter.runUntil([&] { return finished; });
    }
    state.counters["updatedAssets"] = double(updated);
    state.counters["longestMainThreadStallMs"] = meter.longestGapMs();
}

} // namespace

BENCHMARK(yearListAndMonthCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(gridFrameFromDecodedCache)->Unit(benchmark::kMillisecond);
BENCHMARK(collectionTreeWithAlbumCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(catchUpOverTenThousandChanges)->Unit(benchmark::kMillisecond);
