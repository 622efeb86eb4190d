/*
 * Loads a group's cover from photos written into a fixture library and checks which images come
 * back and how empty, failing and cancelled loads differ. The photos are plain colours whose red
 * value encodes their position, so an image read back tells which photo it shows. A failure is a
 * value of its own, while a cancelled load gives no value. Decodes are counted as the difference
 * in the thumbnail cache's stored count around a load.
 */
#include "ui/design/loadcoverimages.h"

#include "photolibrary/photolibraryfixture.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

namespace lv {
namespace {

constexpr qreal kSide = 180;

// A month tile's cover loaded from the real manager over a real library of June 2020.
class LoadCoverImagesTest : public ::testing::Test {
protected:
    // Each photo a minute after the one before, its red telling it apart.
    QStringList addPhotos(int count)
    {
        QList<NewAsset> assets;
        for (int n = 0; n < count; ++n) {
            QImage picture(48, 36, QImage::Format_RGB32);
            // Red is 20 for the first photo and 240 for the twelfth. A thirteenth would need 260,
            // beyond QColor's range, so a test can add twelve at most.
            picture.fill(QColor(redOf(m_added + n), 90, 90));
            const QString path = fixture.builder.scratchPath(u"cover-%1.jpg"_qs.arg(m_added + n));
            picture.save(path, "JPEG", 100);
            NewAsset asset;
            asset.creationDate = Date::fromQDateTime(QDateTime(QDate(2020, 6, 1), QTime(9, m_added + n), Qt::UTC));
            asset.pixelWidth = 48;
            asset.pixelHeight = 36;
            asset.uniformTypeIdentifier = u"public.jpeg"_qs;
            asset.resources.append({AssetResourceType::photo, path, u"IMG.JPG"_qs, u"public.jpeg"_qs});
            assets.append(asset);
        }
        // The running count carries file names, colours and times on across calls, so a second
        // batch continues after the first.
        m_added += count;
        return fixture.builder.writer().addAssets(assets);
    }
    static int redOf(int position) { return 20 + 20 * position; }
    // Which photo an image shows.
    static int positionOf(const QImage& image)
    {
        const int red = image.pixelColor(image.width() / 2, image.height() / 2).red();
        // Rounding absorbs small shifts in the red from JPEG and scaling: 57 gives 1.85, hence
        // position 2.
        return qRound((red - 20) / 20.0);
    }
    static QList<int> positions(const CoverTileContent& content)
    {
        QList<int> shown;
        for (const QImage& image : content.images)
            shown << positionOf(image);
        return shown;
    }

    std::optional<CoverTileContent> load(PhotoFetchScope scope = PhotoFetchScope::timeline(2020, 6))
    {
        return test::run(loadCoverImages(manager, std::move(scope), kSide, 2));
    }
    qint64 stored() { return manager.decodedThumbnailCache().storedCount(); }

    test::ManagerFixture fixture;
    PhotoLibraryManager& manager = fixture.manager;

private:
    int m_added = 0;
};

TEST_F(LoadCoverImagesTest, OneAndThreePhotosGiveTheirImagesInTheLibrarysOrder)
{
    addPhotos(1);
    const auto one = load();
    ASSERT_TRUE(one);
    ASSERT_EQ(one->kind, CoverTileContent::Kind::images);
    ASSERT_EQ(one->images.size(), 1);
    EXPECT_FALSE(one->images[0].isNull());

    addPhotos(2);
    // The new photos went in through the fixture's writer, so whatever the manager cached during
    // the first load is dropped before it is asked again.
    manager.invalidateCaches(std::nullopt, std::nullopt);
    const auto three = load();
    ASSERT_TRUE(three);
    EXPECT_EQ(positions(*three), (QList<int>{0, 1, 2}));
}

TEST_F(LoadCoverImagesTest, TenPhotosGiveTheFirstFourWhateverOrderTheDecodesFinishIn)
{
    const QStringList ids = addPhotos(10);
    // 180 times 2, the same side and factor that load() passes, so these decodes can serve the
    // cover.
    const QSizeF pixels(kSide * 2, kSide * 2);
    // The third and fourth are decoded already, so they answer before the first two.
    for (const QString& id : {ids[3], ids[2]})
        ASSERT_TRUE(test::run(manager.thumbnail(id, ThumbnailDeliveryMode::highQuality, pixels)));
    const qint64 before = stored();

    const auto cover = load();
    ASSERT_TRUE(cover);
    EXPECT_EQ(positions(*cover), (QList<int>{0, 1, 2, 3}));
    // Two of the four images shown were stored beforehand, so two decodes are added and the last
    // six photos are left alone.
    EXPECT_EQ(stored(), before + 2);
}

TEST_F(LoadCoverImagesTest, AnEmptyGroupIsEmptyAndDecodesNothing)
{
    addPhotos(2);
    const qint64 before = stored();
    EXPECT_EQ(load(PhotoFetchScope::timeline(2021, 6)), CoverTileContent::empty());
    EXPECT_EQ(load(PhotoFetchScope::favorites()), CoverTileContent::empty());
    EXPECT_EQ(stored(), before);
}

TEST_F(LoadCoverImagesTest, ResourcesGoneFromTheLibraryFail)
{
    addPhotos(3);
    QDirIterator files(fixture.builder.folder() + u"/resources"_qs, QDir::Files, QDirIterator::Subdirectories);
    int removed = 0;
    while (files.hasNext())
        removed += QFile::remove(files.next());
    // If no file were removed, the test would say nothing about missing resources.
    ASSERT_GT(removed, 0);
    EXPECT_EQ(load(), CoverTileContent::failed());
}

TEST_F(LoadCoverImagesTest, AFailingQueryFails)
{
    addPhotos(1);
    fixture.corruptCatalog();
    EXPECT_EQ(load(), CoverTileContent::failed());
}

TEST_F(LoadCoverImagesTest, CancellingTheOwnersTaskDuringTheDecodesGivesNoValue)
{
    addPhotos(4);
    const qint64 before = stored();
    TaskHandle<std::optional<CoverTileContent>> owner =
        spawn([this] { return loadCoverImages(manager, PhotoFetchScope::timeline(2020, 6), kSide, 2); });
    // Waiting for the first stored decode places the cancel in the middle of the work. A load that
    // finishes first also ends the wait, and the assertion below then reports it.
    ASSERT_TRUE(test::detail::spinUntil([&] { return stored() > before || owner.isFinished(); },
                                        QDeadlineTimer(test::defaultRunDeadline)));
    ASSERT_FALSE(owner.isFinished());
    owner.cancel();
    EXPECT_EQ(test::run(owner.value()), std::nullopt);
}

} // namespace
} // namespace lv
