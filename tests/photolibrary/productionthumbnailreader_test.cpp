/*
 * Tests thumbnail reading from the library asset to the finished picture. The fixture adds assets
 * through the builder, opens the library behind a backend, and asks the reader for asset
 * descriptors, covers and images. The last three tests take the pieces below the reader on their
 * own: rendering a source to a size, choosing among deliveries, and the request options of each
 * mode.
 */
#include "persistence/files/destinationio.h"
#include "photolibrary/productionthumbnailbackend.h"
#include "photolibrary/productionthumbnailreader.h"
#include "photolibrary/thumbnailimagesource.h"
#include "platform/async/spawn.h"
#include "platform/photos/photolibrary.h"
#include "support/asynctest.h"
#include "support/librarybuilder.h"
#include "support/mediafixtures.h"

#include <QColorSpace>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Spec = test::LibraryBuilder::AssetSpec;

// A real library behind the production reader and backend.
class ProductionThumbnailReaderTest : public ::testing::Test {
protected:
    QString addPicture(const QString& path, Date created = Date(0))
    {
        NewAsset asset;
        asset.creationDate = created;
        asset.resources = {NewResource{AssetResourceType::photo, path}};
        return builder.writer().addAsset(asset);
    }

    // Built on the first call, with the library opened at that point and the same reader returned
    // afterwards. Pictures added later have to be found too: the cropping test calls reader()
    // before its argument adds the picture.
    ProductionThumbnailReader& reader()
    {
        if (!m_reader) {
            auto io = std::make_shared<DestinationIO>(ProductionThumbnailReader::kQueueLabel);
            m_reader = std::make_unique<ProductionThumbnailReader>(
                io, std::make_shared<ProductionThumbnailBackend>(builder.open()));
        }
        return *m_reader;
    }

    // The id must be known to the library: unknown ids are dropped from the answer, and first()
    // needs an element.
    ThumbnailAsset thumbnailAsset(const QString& id)
    {
        const QList<ThumbnailAsset> assets = test::run(reader().thumbnailAssets({id}));
        EXPECT_EQ(assets.size(), 1);
        return assets.first();
    }

    static QStringList ids(const QList<ThumbnailAsset>& assets)
    {
        QStringList result;
        for (const ThumbnailAsset& asset : assets)
            result.append(asset.descriptor().id);
        return result;
    }

    // Declared before m_reader, so the reader is destroyed before the builder whose library it
    // reads.
    test::LibraryBuilder builder;

private:
    std::unique_ptr<ProductionThumbnailReader> m_reader;
};

TEST_F(ProductionThumbnailReaderTest, ThumbnailAssetsKeepTheRequestedOrderAndDropUnknownIds)
{
    const QStringList added = builder.addAll({{.creationDate = Date(10)}, {.creationDate = Date(20), .livePhoto = true}});
    // An unknown id leaves no gap, and an id asked for twice is answered twice: the four ids give
    // three assets.
    const QList<ThumbnailAsset> assets = test::run(reader().thumbnailAssets({added[1], "X", added[0], added[1]}));
    EXPECT_EQ(ids(assets), (QStringList{added[1], added[0], added[1]}));
    ASSERT_EQ(assets.size(), 3);
    EXPECT_TRUE(assets[0].descriptor().isLivePhoto);
    EXPECT_EQ(assets[0].descriptor().creationDate, Date(20));
    EXPECT_EQ(assets[0].libraryAsset()->localIdentifier, added[1]);
    EXPECT_EQ(assets[0].contentRevision(), 0);
    EXPECT_EQ(assets[0].descriptor().originalUTI, std::nullopt);
}

// The limit is held between 1 and 4: 0 gives one cover and 10 gives four of the five favourites.
TEST_F(ProductionThumbnailReaderTest, CoversAreTheOldestAssetsOfTheScopeUpToFour)
{
    QList<Spec> specs;
    // Dates run from 500 down to 100, so added[4] is the oldest and the order of insertion is the
    // reverse of the expected one.
    for (int i = 5; i >= 1; --i)
        specs.append({.creationDate = Date(i * 100.0), .favorite = true});
    const QStringList added = builder.addAll(specs);
    const QString album = builder.writer().createAlbum("Trip");
    builder.writer().addToAlbum(album, {added[0], added[4]});
    const struct {
        PhotoFetchScope scope;
        qint64 limit;
        QStringList expected;
    } cases[] = {
        {PhotoFetchScope::favorites(), 0, {added[4]}},
        {PhotoFetchScope::favorites(), 10, {added[4], added[3], added[2], added[1]}},
        {PhotoFetchScope::favorites(), 2, {added[4], added[3]}},
        {PhotoFetchScope::album(album), 10, {added[4], added[0]}},
        {PhotoFetchScope::album("a deleted album"), 4, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(test::run(reader().coverAssets(c.scope, c.limit))), c.expected) << c.limit;
}

// The two calls report cancellation differently: one ends with an empty list, the other throws
// CancellationError, so a caller of coverAssets can tell it from a scope without assets.
TEST_F(ProductionThumbnailReaderTest, CancelledCallsGetNoAssetsAndCoversFail)
{
    builder.add({});
    const auto assets = spawn([this] { return reader().thumbnailAssets({"any"}); });
    const auto covers = spawn([this] { return reader().coverAssets(PhotoFetchScope::favorites(), 1); });
    assets.cancel();
    covers.cancel();
    EXPECT_TRUE(test::run(assets.value()).isEmpty());
    EXPECT_THROW(test::run(covers.value()), CancellationError);
}

TEST_F(ProductionThumbnailReaderTest, ImagesHaveTheSpecSizeRoundedUpInSrgb)
{
    const QString jpeg = builder.scratchPath("photo.jpg");
    const QString heic = builder.scratchPath("photo.heic");
    test::MediaFixtures::writeJpeg(jpeg, {96, 64});
    test::MediaFixtures::writeHeic(heic, {96, 64});
    const QString jpegId = addPicture(jpeg);
    const QString heicId = addPicture(heic);
    for (const QString& id : {jpegId, heicId}) {
        for (const auto mode : {ThumbnailDeliveryMode::fast, ThumbnailDeliveryMode::highQuality}) {
            // A width of 100.2 has to give 101 whole pixels, and the 96 by 64 source is enlarged
            // to reach it.
            const auto image = test::run(reader().image(thumbnailAsset(id), {mode, QSizeF(100.2, 50)}));
            ASSERT_TRUE(image) << id.toStdString();
            EXPECT_EQ(image->size(), QSize(101, 50));
            EXPECT_EQ(image->format(), QImage::Format_RGBA8888_Premultiplied);
            EXPECT_EQ(image->colorSpace(), QColorSpace(QColorSpace::SRgb));
        }
    }
}

// Filling 30 by 30 from 20 by 60 scales by 1.5 to 30 by 90, and cutting 30 rows from the top and
// the bottom leaves source rows 20 to 39, the green band. Red or transparent corners would mean a
// shifted crop or a fit instead of a fill.
TEST_F(ProductionThumbnailReaderTest, TallSourceIsCroppedTopAndBottomInASquare)
{
    QImage bands(20, 60, QImage::Format_RGB32);
    bands.fill(Qt::red);
    for (int y = 20; y < 40; ++y) {
        for (int x = 0; x < 20; ++x)
            bands.setPixelColor(x, y, Qt::green);
    }
    const QString path = builder.scratchPath("bands.png");
    ASSERT_TRUE(bands.save(path));
    const auto image = test::run(reader().image(thumbnailAsset(addPicture(path)),
                                                {ThumbnailDeliveryMode::highQuality, QSizeF(30, 30)}));
    ASSERT_TRUE(image);
    for (const QPoint point : {QPoint(1, 1), QPoint(28, 1), QPoint(1, 28), QPoint(28, 28), QPoint(15, 15)}) {
        const QColor color = image->pixelColor(point);
        EXPECT_EQ(color.alpha(), 255) << point.x() << "," << point.y();
        EXPECT_GT(color.green(), 200) << point.x() << "," << point.y();
        EXPECT_LT(color.red(), 60) << point.x() << "," << point.y();
    }
}

TEST(ThumbnailImageSourceTest, RendersPixelsFirstAndConvertsToSrgb)
{
    QImage wide(40, 10, QImage::Format_RGB32);
    wide.fill(QColor(180, 60, 60));
    // Setting the colour space relabels the pixels without changing their values; the conversion
    // below then has to alter them.
    wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QColor inSrgb = wide.convertedToColorSpace(QColorSpace(QColorSpace::SRgb)).pixelColor(0, 0);
    // Were the two colours equal, the later comparison would pass without any conversion.
    ASSERT_NE(inSrgb, QColor(180, 60, 60));
    QImage other(10, 10, QImage::Format_RGB32);
    other.fill(Qt::white);

    const auto fromPixels = ThumbnailImageSource{wide, other}.render(QSizeF(0.2, 10));
    ASSERT_TRUE(fromPixels);
    EXPECT_EQ(fromPixels->size(), QSize(1, 10));
    EXPECT_EQ(fromPixels->colorSpace(), QColorSpace(QColorSpace::SRgb));
    const QColor rendered = fromPixels->pixelColor(0, 5);
    EXPECT_NEAR(rendered.red(), inSrgb.red(), 2);
    EXPECT_NEAR(rendered.green(), inSrgb.green(), 2);
    EXPECT_NEAR(rendered.blue(), inSrgb.blue(), 2);
    const auto fromImage = ThumbnailImageSource{std::nullopt, other}.render(QSizeF(4, 4));
    EXPECT_EQ(fromImage->pixelColor(2, 2), QColor(Qt::white));
    // A source with neither pixels nor image gives no picture, and neither does a size that is not
    // finite.
    EXPECT_FALSE(ThumbnailImageSource{}.render(QSizeF(4, 4)));
    EXPECT_FALSE((ThumbnailImageSource{wide, std::nullopt}.render(QSizeF(qInf(), 4))));
}

TEST(ProductionThumbnailBackendTest, HighQualitySkipsDegradedDeliveries)
{
    QImage degraded(4, 4, QImage::Format_RGB32);
    degraded.fill(Qt::gray);
    QImage final(8, 8, QImage::Format_RGB32);
    final.fill(Qt::white);
    ImageManager::ResultInfo degradedInfo;
    degradedInfo.isDegraded = true;
    for (const auto mode : {ThumbnailDeliveryMode::fast, ThumbnailDeliveryMode::highQuality}) {
        ThumbnailRequestState state;
        std::optional<ThumbnailRequestState::Result> received;
        auto waiting = withCheckedContinuation<ThumbnailRequestState::Result>(
            [&](Continuation<ThumbnailRequestState::Result> continuation) {
                // The continuation is handed over before the deliveries, so both modes are tested
                // with a waiter already in place. In fast mode the degraded picture answers it,
                // and the full one that follows must not replace it; high quality passes over the
                // degraded one.
                state.wait(std::move(continuation));
                ProductionThumbnailBackend::deliver(state, mode, degraded, degradedInfo);
                ProductionThumbnailBackend::deliver(state, mode, final, {});
            });
        received = test::run(std::move(waiting));
        // Two levels can be empty: the received value and the result inside it.
        ASSERT_TRUE(received && *received);
        const QImage delivered = *(*received)->image;
        EXPECT_EQ(delivered.size(), mode == ThumbnailDeliveryMode::fast ? QSize(4, 4) : QSize(8, 8));
    }
}

// The modes differ in delivery and resizing, while network access is allowed in both.
TEST(ProductionThumbnailBackendTest, RequestOptionsPerMode)
{
    const auto fast = ProductionThumbnailBackend::requestOptions(ThumbnailDeliveryMode::fast);
    EXPECT_EQ(fast.deliveryMode, ImageManager::DeliveryMode::fastFormat);
    EXPECT_EQ(fast.resizeMode, ImageManager::ResizeMode::fast);
    EXPECT_TRUE(fast.networkAccessAllowed);
    const auto best = ProductionThumbnailBackend::requestOptions(ThumbnailDeliveryMode::highQuality);
    EXPECT_EQ(best.deliveryMode, ImageManager::DeliveryMode::highQualityFormat);
    EXPECT_EQ(best.resizeMode, ImageManager::ResizeMode::exact);
    EXPECT_TRUE(best.networkAccessAllowed);
}

} // namespace
} // namespace lv
