/*
 * Times the drawing of cached icons, a frame of month tiles, and the loading of a month's cover
 * with the decoded cache emptied or filled. The painting cases draw into images in memory. The
 * cover case keeps its benchmark loop inside a coroutine, while a StallMeter runs the event loop
 * until that coroutine is finished. Counters beside the times tell how much rendering or decoding
 * took place, and preparation is kept before the loop or inside paused timing.
 */
#include "benchsupport.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/photos/photolibraryauthorization.h"
#include "ui/design/covertilepainter.h"
#include "ui/design/icons.h"
#include "ui/design/loadcoverimages.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QDate>
#include <QPainter>
#include <QPixmapCache>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kDemoAssets = 100000;

// The demo library of 100,000 assets.
const QString& demoLibrary()
{
    // Both statics are made on the first call, the directory first because the second needs it, so
    // the cold and the warm case share one library until the program ends.
    static QTemporaryDir root;
    static const QString folder = lv::bench::demoLibraryFolder(kDemoAssets, root);
    return folder;
}

// 10,000 symbols from the cache, in the mix a window of status rows draws.
void cachedIcons(benchmark::State& state)
{
    const QStringList names = lv::Icons::names();
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    // Fills the cache with the same arguments as the loop uses. A different size, colour or scale
    // there would time rendering instead of lookups.
    for (const QString& name : names)
        lv::Icons::pixmap(name, 16, Qt::darkGray, 2);
    const qint64 renderedBefore = lv::Icons::renderedCount();
    for (auto _ : state) {
        for (int n = 0; n < 10000; ++n) {
            const QPixmap pixmap = lv::Icons::pixmap(names[n % names.size()], 16, Qt::darkGray, 2);
            // Lays the icons on a grid of 70 by 44 cells of 18 pixels, 1260 by 792, which fits the
            // frame; icon 3080 starts again at the top left.
            painter.drawPixmap(QPointF((n % 70) * 18, (n / 70 % 44) * 18), pixmap);
        }
    }
    state.counters["svgRendersWhilePainting"] = double(lv::Icons::renderedCount() - renderedBefore);
}
BENCHMARK(cachedIcons)->Unit(benchmark::kMillisecond);

// Twelve month tiles of four images at scale 2, as one frame of the year overview:
// every frame as after a scroll or hover (the tiles' covers composed before), or
// each as the year's first (nothing composed yet).
void monthTilesFrame(benchmark::State& state, bool firstFrame)
{
    // Twice the pixels with a device pixel ratio of 2, so the painting below works in coordinates
    // of 1280 by 800.
    QImage frame(1280 * 2, 800 * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    QList<QImage> covers;
    for (int n = 0; n < 4; ++n)
        covers << lv::bench::cameraPicture(QSize(360, 270 + 20 * n)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QList<lv::CoverTile> tiles;
    for (int month = 1; month <= 12; ++month) {
        lv::CoverTile tile;
        tile.title = QLocale::c().monthName(month);
        tile.caption = QStringLiteral("%1 photos").arg(month * 37);
        // One to four images in turn: month 1 gets two, month 3 gets four and month 4 gets one.
        tile.content = lv::CoverTileContent::withImages(covers.mid(0, 1 + month % 4));
        tile.isFullyExported = month % 3 == 0;
        tile.isSelected = month == 5;
        tiles << tile;
    }
    const QPalette palette = QGuiApplication::palette();
    for (auto _ : state) {
        if (firstFrame) {
            state.PauseTiming();
            // Empties the application's pixmap cache before each frame, outside the timing, so no
            // frame can use what the one before composed. The repaint case skips this and can
            // reuse it from its second frame on.
            QPixmapCache::clear();
            state.ResumeTiming();
        }
        QPainter painter(&frame);
        for (int n = 0; n < tiles.size(); ++n) {
            // Six columns and two rows with gaps of 10: tile 7 is in column 1 of row 1, at x 220
            // and y 270.
            const QRectF cell(20 + (n % 6) * 200, 20 + (n / 6) * 250, 190, 240);
            lv::CoverTilePainter::paint(painter, cell, tiles[n], palette, n == 2 ? lv::CoverTilePainter::kHoverScale : 1,
                                        2);
        }
    }
}
BENCHMARK_CAPTURE(monthTilesFrame, repaint, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(monthTilesFrame, first, true)->Unit(benchmark::kMillisecond);

// A month's cover over the demo library: cold (the decoded cache emptied) and warm.
lv::Task<void> coverLoads(benchmark::State& state, bool warm)
{
    lv::InMemoryUserDefaults defaults;
    defaults.setValue(lv::PhotoLibraryAuthorization::kDefaultsKey, true);
    const QString folder = demoLibrary();
    auto connection = std::make_shared<lv::PhotoLibraryConnection>(
        folder, std::make_shared<lv::PhotoLibraryAuthorization>(folder, defaults, nullptr));
    lv::PhotoLibraryManager manager(connection, nullptr);
    const lv::PhotoFetchScope month = lv::PhotoFetchScope::timeline(2022, 6);
    // A first load outside the timing, so the warm case starts with the decoded images cached and
    // the cold case does not pay for first use of the library.
    co_await lv::loadCoverImages(manager, month, 180, 2);
    qint64 images = 0;
    qint64 mostDecodes = 0;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            manager.decodedThumbnailCache().removeAll();
            state.ResumeTiming();
        }
        // Read after the emptying, so the difference below is what this one load stored. The
        // largest difference over all iterations is reported.
        const qint64 before = manager.decodedThumbnailCache().storedCount();
        const auto cover = co_await lv::loadCoverImages(manager, month, 180, 2);
        // Minus one shows in the counter that the last load returned no cover.
        images = cover ? cover->images.size() : -1;
        mostDecodes = std::max(mostDecodes, manager.decodedThumbnailCache().storedCount() - before);
    }
    state.counters["images"] = double(images);
    state.counters["mostDecodes"] = double(mostDecodes);
}

void monthCover(benchmark::State& state, bool warm)
{
    lv::bench::StallMeter meter(1);
    meter.start();
    // The coroutine refers to the state of this call, so the function must not return before the
    // driver is finished.
    const auto driver = lv::spawn([&state, warm] { return coverLoads(state, warm); });
    meter.runUntil([&] { return driver.isFinished(); });
    state.counters["longestStallMs"] = meter.longestStallMs();
}
BENCHMARK_CAPTURE(monthCover, cold, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(monthCover, warm, true)->Unit(benchmark::kMillisecond);

} // namespace
