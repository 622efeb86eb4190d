/*
 * Tests how a grid tile gets its picture: a loader shows a fast picture, pauses, and then replaces
 * it with a sharp one, unless the cache already holds the sharp one. The pause runs on a manual
 * clock, so a test starts the loader, lets the event loop turn and decides itself when the second
 * stage begins. Pictures are told apart by QImage::cacheKey, which stays the same for copies that
 * share their data. The last tests cover two plain functions of the view, the cropped tile image
 * and the spoken label.
 */
#include "ui/library/thumbnailloader.h"

#include "libraryviewfixture.h"
#include "photolibrary/gridthumbnailassets.h"

#include <QDirIterator>
#include <QFile>
#include <QPainter>

#include <cmath>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using test::settle;

class ThumbnailLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::LibraryBuilder::AssetSpec spec;
        spec.stem = QStringLiteral("TILE_0001");
        spec.size = QSize(64, 48);
        assetId = library.builder.add(spec);
    }
    // The loader goes before the window and the library it was given, and the window's last update
    // ends while the library still exists.
    void TearDown() override
    {
        loader.reset();
        window.setActive(false);
        run(window.update({}));
        settle();
    }

    // Has to match what the loader looks up in each part, the content revision included, or a
    // picture fetched ahead of it would not be found.
    DecodedThumbnailCache::Key key(ThumbnailDeliveryMode mode) const
    {
        return {assetId, ThumbnailView::kTargetSize, mode, library.manager.thumbnailContentRevision(assetId)};
    }
    void startLoader()
    {
        loader = std::make_unique<ThumbnailLoader>(assetId, library.manager, &window, pauseClock);
        loader->ensureStarted();
    }
    bool spinUntil(const std::function<bool()>& done)
    {
        return test::detail::spinUntil(done, QDeadlineTimer(lv::test::defaultRunDeadline));
    }
    // Runs the pause of the fast stage out.
    void endPause()
    {
        // The loader has to be asleep before the clock moves. A clock advanced too early would
        // wake nobody, and the pause begun afterwards would not end.
        ASSERT_TRUE(spinUntil([&] { return pauses->pendingSleepers() == 1; }));
        pauses->advance(ThumbnailLoader::kFastStagePause);
    }
    // The library's one asset keeps its files in the folders below the catalog.
    QStringList resourceFiles() const
    {
        QStringList files;
        const QDir root(library.builder.folder());
        QDirIterator found(root.path(), QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            const QString path = found.next();
            // A slash in the relative path means a subfolder, so files that lie directly in the
            // library's folder are left out.
            if (root.relativeFilePath(path).contains(u'/'))
                files << path;
        }
        return files;
    }

    test::TimeZoneScope zone{"UTC"};
    test::ManagerFixture library;
    GridThumbnailAssets window{library.manager};
    // Time stands still until a test advances it, so the pause cannot run out by itself and
    // pendingSleepers tells whether it has begun.
    std::shared_ptr<ManualClock> pauses = std::make_shared<ManualClock>();
    SystemAutoSyncClock pauseClock{pauses};
    QString assetId;
    std::unique_ptr<ThumbnailLoader> loader;
};

TEST_F(ThumbnailLoaderTest, ASharpPictureInTheCacheShowsAtOnceWithoutAFastStage)
{
    // Asking the cache ahead of the loader puts the sharp picture into it.
    const std::optional<QImage> sharp = run(library.manager.decodedThumbnailCache().image(
        key(ThumbnailDeliveryMode::highQuality)));
    ASSERT_TRUE(sharp);
    startLoader();
    settle();
    ASSERT_TRUE(loader->image());
    // Equal keys mean that this is the cached picture itself and not a second decoding of the same
    // file.
    EXPECT_EQ(loader->image()->cacheKey(), sharp->cacheKey());
    // No sleeper means that no pause was begun, so the loader did not take the way through the
    // fast stage.
    EXPECT_EQ(pauses->pendingSleepers(), 0);
    EXPECT_FALSE(loader->isLoading());
}

TEST_F(ThumbnailLoaderTest, AFastPictureIsFollowedByTheSharpOneAfterThePause)
{
    const std::optional<QImage> quick = run(library.manager.decodedThumbnailCache().image(
        key(ThumbnailDeliveryMode::fast)));
    ASSERT_TRUE(quick);
    startLoader();
    settle();
    ASSERT_TRUE(loader->image());
    EXPECT_EQ(loader->image()->cacheKey(), quick->cacheKey());
    endPause();
    // Taken before the test waits for the sharp picture, so it is still made from the fast one.
    const std::optional<QImage> quickTile = loader->tileImage(1);
    ASSERT_TRUE(spinUntil([&] { return !loader->isLoading(); }));
    ASSERT_TRUE(loader->image());
    EXPECT_NE(loader->image()->cacheKey(), quick->cacheKey());
    EXPECT_FALSE(loader->failed());
    // The tile follows the sharp picture, and is prepared once for it.
    const std::optional<QImage> sharpTile = loader->tileImage(1);
    ASSERT_TRUE(quickTile && sharpTile);
    EXPECT_NE(sharpTile->cacheKey(), quickTile->cacheKey());
    // Asked for twice at the same ratio, the tile keeps its key, so it is stored and not drawn
    // again.
    EXPECT_EQ(loader->tileImage(1)->cacheKey(), sharpTile->cacheKey());
    EXPECT_EQ(loader->tileImage(2)->devicePixelRatio(), 2);
}

TEST_F(ThumbnailLoaderTest, RemovedResourcesFailTheLoadAndRetryLoadsAgain)
{
    const QStringList files = resourceFiles();
    ASSERT_FALSE(files.isEmpty());
    // The bytes are held in memory, so that the same files can be put back under the same paths.
    QHash<QString, QByteArray> kept;
    for (const QString& path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        kept.insert(path, file.readAll());
        file.close();
        ASSERT_TRUE(QFile::remove(path));
    }
    startLoader();
    // A fast stage that finds nothing is not the end: the loader still pauses and goes on to the
    // sharp stage before it reports the failure.
    endPause();
    ASSERT_TRUE(spinUntil([&] { return !loader->isLoading(); }));
    EXPECT_TRUE(loader->failed());
    EXPECT_FALSE(loader->image());

    for (auto file = kept.cbegin(); file != kept.cend(); ++file) {
        // Closed by its destructor at the end of each round, so the bytes are on disk before
        // retry() is called.
        QFile restored(file.key());
        ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
        restored.write(file.value());
    }
    // Clears the failure at once and begins again with the fast stage, which is why the pause has
    // to be ended a second time.
    loader->retry();
    EXPECT_FALSE(loader->failed());
    endPause();
    ASSERT_TRUE(spinUntil([&] { return !loader->isLoading(); }));
    EXPECT_FALSE(loader->failed());
    EXPECT_TRUE(loader->image());
}

TEST_F(ThumbnailLoaderTest, AnEditDuringTheLoadDropsItsLateResult)
{
    startLoader();
    // The fast picture is up and the sharp one waits behind the pause, which is when the edit has
    // to come.
    ASSERT_TRUE(spinUntil([&] { return loader->image().has_value(); }));
    const qint64 quick = loader->image()->cacheKey();
    const qint64 revision = loader->identity()->contentRevision;
    library.builder.writer().edit(assetId, {NewResource{AssetResourceType::fullSizePhoto,
                                                        library.builder.jpegFile(QSize(32, 24)),
                                                        QStringLiteral("FullSizeRender.jpg"),
                                                        QStringLiteral("public.jpeg")}});
    // From here on the asset has a new content revision, while the loader still works for the old
    // one.
    library.manager.invalidateCaches(QSet<QString>{assetId}, std::nullopt);
    ASSERT_NE(library.manager.thumbnailContentRevision(assetId), revision);
    endPause();
    ASSERT_TRUE(spinUntil([&] { return !loader->isLoading(); }));
    // The sharp result belongs to the old revision, so it is dropped and the fast picture stays.
    EXPECT_EQ(loader->image()->cacheKey(), quick);

    // A further call finds the loader's identity out of date and takes up the new revision.
    loader->ensureStarted();
    EXPECT_EQ(loader->identity()->contentRevision, library.manager.thumbnailContentRevision(assetId));
}

TEST_F(ThumbnailLoaderTest, ALoaderGoneBeforeItsLoadStartsLeavesNothingBehind)
{
    startLoader();
    // No turn of the event loop lies between the start and this line, so the load has been asked
    // for but has not run.
    loader.reset();
    settle();
    EXPECT_EQ(pauses->pendingSleepers(), 0);
}

bool isGreen(QColor color)
{
    // The margins leave room for small shifts in colour when the picture is scaled.
    return color.alpha() == 255 && color.green() > 240 && color.red() < 15 && color.blue() < 15;
}

// A picture of three bands, red, green and blue, along its long side: an aspect
// fill shows the middle one only.
TEST(ThumbnailViewTest, ATileImageFillsTheTileAtItsPixelRatioWithRoundCorners)
{
    const struct {
        QSize picture;
        qreal ratio;
    } cases[] = {{{768, 256}, 1}, {{256, 768}, 1}, {{768, 256}, 2}, {{300, 900}, 1.5}};
    // Each picture is three times as long as it is wide, so its bands are squares: 768 by 256 has
    // three of 256 by 256. The middle square is exactly what an aspect fill of a square tile
    // keeps.
    for (const auto& c : cases) {
        // This format has no transparency, so a clear corner can only come from the tile's own
        // rounding.
        QImage picture(c.picture, QImage::Format_RGB32);
        const bool wide = c.picture.width() > c.picture.height();
        const int band = (wide ? c.picture.width() : c.picture.height()) / 3;
        QPainter painter(&picture);
        const QColor colors[] = {Qt::red, Qt::green, Qt::blue};
        for (int n = 0; n < 3; ++n)
            painter.fillRect(wide ? QRect(n * band, 0, band, c.picture.height())
                                  : QRect(0, n * band, c.picture.width(), band),
                             colors[n]);
        painter.end();
        const QImage tile = ThumbnailView::tileImage(picture, c.ratio);
        // The side in device pixels, rounded to a whole number as the ratio may be a fraction such
        // as 1.5.
        const int side = int(std::lround(ThumbnailView::kSide * c.ratio));
        EXPECT_EQ(tile.size(), QSize(side, side)) << c.ratio;
        EXPECT_EQ(tile.devicePixelRatio(), c.ratio);
        EXPECT_EQ(qAlpha(tile.pixel(0, 0)), 0) << "a corner is cut round";
        EXPECT_EQ(qAlpha(tile.pixel(side - 1, side - 1)), 0);
        // The middle band fills the tile: cropped, not squeezed.
        for (const QPoint at : {QPoint(side / 2, side / 2), QPoint(side / 2, 2), QPoint(2, side / 2),
                                QPoint(side - 3, side / 2), QPoint(side / 2, side - 3)})
            EXPECT_TRUE(isGreen(tile.pixelColor(at))) << c.picture.width() << "x" << c.picture.height() << " at "
                                                              << at.x() << "," << at.y();
    }
}

TEST(ThumbnailViewTest, TheSpokenLabelNamesTheKindDateDurationAndState)
{
    const test::TimeZoneScope zone("UTC");
    // The label writes the date out in words, so the language is fixed along with the time zone.
    // The default locale is shared by the whole process and is set back at the end.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const struct {
        AssetMediaType type;
        std::optional<Date> date;
        double duration;
        bool exported;
        bool failed;
        const char* label;
    } cases[] = {
        {AssetMediaType::image, std::nullopt, 0, true, false, "Photo, exported"},
        {AssetMediaType::video, test::dayIn(2024, 3, 5), 12.5, false, false,
         "Video, from March 5, 2024, duration 13 seconds, not yet exported"},
        {AssetMediaType::video, std::nullopt, 0, false, true, "Video, not yet exported, thumbnail failed to load"},
    };
    // A part without a value is left out of the label: no date and a duration of 0 leave "Photo,
    // exported". A duration of 12.5 is spoken as 13 seconds.
    for (const auto& c : cases) {
        AssetDescriptor asset{QStringLiteral("A"), c.date, c.type};
        asset.duration = c.duration;
        EXPECT_EQ(ThumbnailView::accessibleLabel(asset, c.exported, c.failed), QString::fromUtf8(c.label));
    }
    QLocale::setDefault(QLocale::c());
}

} // namespace
} // namespace lv
