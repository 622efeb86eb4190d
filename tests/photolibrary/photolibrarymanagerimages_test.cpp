/*
 * Checks how the manager hands out thumbnails, details and full images, and how it keeps track of
 * which assets are on screen. Each thumbnail asset carries the content revision it was read at,
 * and a request whose revision no longer matches gets no image. Showing a thumbnail records its
 * asset, up to 512 of them; beyond that, or after an unknown id, the manager reports its tracking
 * as incomplete until a full invalidation.
 */
#include "photolibrary/photolibraryerror.h"
#include "photolibraryfixture.h"
#include "support/asynctest.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace lv {
namespace {

// The reference is bound to the manager inside fixture, so fixture has to be declared first.
class PhotoLibraryManagerImagesTest : public ::testing::Test {
protected:
    test::ManagerFixture fixture;
    PhotoLibraryManager& manager = fixture.manager;
};

TEST_F(PhotoLibraryManagerImagesTest, AThumbnailAssetWhoseRevisionMovesMeanwhileIsLeftOut)
{
    const QStringList ids = fixture.builder.addAll({{}, {}});
    // The call is made before the invalidation and finished after it, so the revision of the first
    // asset moves in between and that asset is dropped from the result.
    Task<QList<ThumbnailAsset>> reading = manager.thumbnailAssets(ids);
    manager.invalidateCaches(QSet<QString>{ids[0]}, std::nullopt);
    const QList<ThumbnailAsset> found = test::run(std::move(reading));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].descriptor().id, ids[1]);
    // An asset left out because it changed is still a known one, so unlike an unknown id it does
    // not make the tracking incomplete.
    EXPECT_FALSE(manager.thumbnailTrackingIncomplete());

    const QList<ThumbnailAsset> again = test::run(manager.thumbnailAssets({ids[0]}));
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].contentRevision(), 1);
    // The remaining asset is the second one, still at revision 0. Asking with revision 7 does not
    // match, so no image comes back.
    EXPECT_FALSE(test::run(manager.thumbnail(found[0].withContentRevision(7), ThumbnailDeliveryMode::fast, QSizeF(8, 8))));
}

TEST_F(PhotoLibraryManagerImagesTest, UnknownIdsAndThe513thShownAssetMakeTrackingIncomplete)
{
    test::run(manager.thumbnailAssets({QStringLiteral("unknown")}));
    EXPECT_TRUE(manager.thumbnailTrackingIncomplete());
    // Naming no assets invalidates everything, which also clears the incomplete mark and gives the
    // second half a fresh start.
    manager.invalidateCaches(std::nullopt, std::nullopt);
    EXPECT_FALSE(manager.thumbnailTrackingIncomplete());

    // Reading 513 descriptors does not use up the limit; requesting their thumbnails does. The
    // mark therefore stays off through the 512th request and is set by the 513th, whose asset is
    // not recorded.
    const QList<ThumbnailAsset> assets = test::run(manager.thumbnailAssets(fixture.addPlainAssets(513)));
    ASSERT_EQ(assets.size(), 513);
    for (qsizetype n = 0; n < 512; ++n)
        test::run(manager.thumbnail(assets[n], ThumbnailDeliveryMode::fast, QSizeF(8, 8)));
    EXPECT_EQ(manager.thumbnailRevisions().observedAssets().size(), 512);
    EXPECT_FALSE(manager.thumbnailTrackingIncomplete());
    test::run(manager.thumbnail(assets[512], ThumbnailDeliveryMode::fast, QSizeF(8, 8)));
    EXPECT_TRUE(manager.thumbnailTrackingIncomplete());
    EXPECT_FALSE(manager.thumbnailRevisions().observedAssets().contains(assets[512].descriptor().id));
}

TEST_F(PhotoLibraryManagerImagesTest, AThumbnailByIdIsDecodedThroughTheCacheAndRecordsItsAsset)
{
    const QString id = fixture.builder.add({.size = QSize(64, 48)});
    const std::optional<QImage> image = test::run(manager.thumbnail(id, ThumbnailDeliveryMode::highQuality, QSizeF(32, 24)));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->isNull());
    // One stored image shows that a request by id goes through the same decoded cache as a request
    // by thumbnail asset.
    EXPECT_EQ(manager.decodedThumbnailCache().storedCount(), 1);
    EXPECT_TRUE(manager.thumbnailRevisions().observedAssets().contains(id));
}

TEST_F(PhotoLibraryManagerImagesTest, DetailsNameThePrimaryResource)
{
    const QString live = fixture.builder.add({.livePhoto = true});
    const QString video = fixture.builder.add({.mediaType = AssetMediaType::video});
    // In both rows the primary resource is the first one: the photo of a Live Photo, not its
    // paired video, and the video of a video asset. The file name and size in the details are
    // taken from it.
    const struct {
        QString id;
        QString name;
        QList<AssetResourceType> types;
    } cases[] = {
        {live, QStringLiteral("IMG_0001.JPG"), {AssetResourceType::photo, AssetResourceType::pairedVideo}},
        {video, QStringLiteral("IMG_0001.MOV"), {AssetResourceType::video}},
    };
    for (const auto& c : cases) {
        const std::optional<AssetDetails> details = manager.assetDetails(c.id);
        ASSERT_TRUE(details);
        EXPECT_EQ(details->originalFilename, c.name);
        EXPECT_EQ(details->fileSize, details->resources[0].fileSize);
        // A missing size becomes 0 and fails here; the equality above would accept two missing
        // sizes.
        EXPECT_GT(details->fileSize.value_or(0), 0);
        QList<AssetResourceType> types;
        for (const ResourceDescriptor& resource : manager.resources(c.id))
            types.append(resource.type);
        EXPECT_EQ(types, c.types);
    }
    EXPECT_FALSE(manager.assetDetails(QStringLiteral("unknown")));
    EXPECT_TRUE(manager.resources(QStringLiteral("unknown")).isEmpty());
}

TEST_F(PhotoLibraryManagerImagesTest, TheFullImageDeliversPreviewsBeforeTheFinalImage)
{
    const QString id = fixture.builder.add({.size = QSize(640, 480)});
    QStringList events;
    // The callback and the result write to one list, so the order of the events shows that the
    // previews came before the final image.
    const QImage image = test::run(manager.fullImage(id, QSizeF(320, 240), [&](const QImage& preview) {
        events.append(QStringLiteral("preview %1").arg(preview.width()));
    }));
    events.append(QStringLiteral("final %1").arg(image.width()));
    ASSERT_GE(events.size(), 2);
    EXPECT_TRUE(events.first().startsWith(QLatin1String("preview ")));
    // The 640 by 480 picture is asked for at 320 by 240, half its size, so the final width is 320.
    EXPECT_EQ(events.constLast(), QStringLiteral("final 320"));
    // An unknown id throws here, whereas the details and resources lookups answer it with an empty
    // result. The callback may be left empty.
    EXPECT_THROW(test::run(manager.fullImage(QStringLiteral("unknown"), QSizeF(32, 32), {})), PhotoLibraryError);
}

} // namespace
} // namespace lv
