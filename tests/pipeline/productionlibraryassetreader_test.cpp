/*
 * Builds test photo libraries and checks the snapshot that the reader gives back for a single
 * asset. Assets go in through the builder's writer; read() then opens the library, makes a fresh
 * reader with a chosen authorization status and runs the snapshot task to its end. Between them
 * the tests pin down resource order and sizes, the Live Photo decision, the cases that yield no
 * snapshot, and an asset that has no resources at all.
 */
#include "pipeline/productionlibraryassetreader.h"

#include "persistence/files/destinationio.h"
#include "support/asynctest.h"
#include "support/librarybuilder.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Type = AssetResourceType;

class ProductionLibraryAssetReaderTest : public ::testing::Test {
protected:
    QString addImage(quint32 subtypes, const QList<std::pair<Type, QString>>& resources,
                     AssetMediaType mediaType = AssetMediaType::image)
    {
        NewAsset asset;
        asset.mediaType = mediaType;
        asset.mediaSubtypes = subtypes;
        // Each resource gets a small JPEG as its content, even one declared as a video, so only
        // the declared type and identifier set the cases apart. The filename carries the type's
        // number and stays distinct within an asset as long as no type is repeated.
        for (const auto& [type, uti] : resources)
            asset.resources.append({type, builder.jpegFile({8, 6}), QStringLiteral("IMG_%1").arg(int(type)), uti});
        return builder.writer().addAsset(asset);
    }

    std::optional<LibraryAssetSnapshot> read(const QString& id, bool fallback,
                                              AuthorizationStatus status = AuthorizationStatus::authorized)
    {
        // The library is opened on each call, after the test has finished its writes. The lambda
        // holds its own copy of the status and gives the same answer however often the reader
        // asks.
        ProductionLibraryAssetReader reader(
            std::make_shared<DestinationIO>(QString::fromLatin1(DestinationIO::kPhotoLibraryReaderQueueLabel)),
            builder.open(), [status] { return status; });
        return test::run(reader.snapshot(id, fallback));
    }

    test::LibraryBuilder builder;
};

TEST_F(ProductionLibraryAssetReaderTest, DescribesTheAssetAndItsResourcesInLibraryOrder)
{
    // The alternate photo goes in first on purpose of the checks below: the snapshot must keep
    // that order, while originalUTI must still come from the photo in second place.
    const QString id = addImage(0, {{Type::alternatePhoto, QStringLiteral("com.adobe.raw-image")},
                                    {Type::photo, QStringLiteral("public.jpeg")}});
    const QString empty = builder.fileWithBytes(QStringLiteral("empty.jpg"), {});
    NewAsset zeroSized;
    zeroSized.mediaType = AssetMediaType::image;
    zeroSized.resources.append({Type::photo, empty, QStringLiteral("EMPTY.JPG"), QStringLiteral("public.jpeg")});
    const QString zeroId = builder.writer().addAsset(zeroSized);

    const auto snapshot = read(id, false);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->descriptor.id, id);
    EXPECT_EQ(snapshot->descriptor.originalUTI, QStringLiteral("public.jpeg"));
    ASSERT_EQ(snapshot->resources.size(), 2);
    EXPECT_EQ(snapshot->resources[0].type, Type::alternatePhoto);
    EXPECT_EQ(snapshot->resources[0].uniformTypeIdentifier, QStringLiteral("com.adobe.raw-image"));
    // value_or(0) turns a missing size into a failure as well.
    EXPECT_GT(snapshot->resources[1].fileSize.value_or(0), 0);

    const auto zero = read(zeroId, false);
    ASSERT_TRUE(zero);
    // A file of zero bytes is reported as having no known size, not as size 0.
    EXPECT_EQ(zero->resources.at(0).fileSize, std::nullopt);
}

TEST_F(ProductionLibraryAssetReaderTest, LivePhotoDetection)
{
    const auto live = AssetMediaSubtype::photoLive;
    const QList<std::pair<Type, QString>> photoAndPaired {{Type::photo, {}}, {Type::pairedVideo, {}}};
    const QList<std::pair<Type, QString>> photoAndFullSizePaired {{Type::photo, {}}, {Type::fullSizePairedVideo, {}}};
    // The subtype bit alone makes an image a Live Photo, with the fallback off and no paired video
    // present. Without the bit, a paired video of either kind counts only while the fallback is
    // on. A video asset is not one even with the bit, a paired video and the fallback together.
    const struct {
        const char* name;
        quint32 subtypes;
        QList<std::pair<Type, QString>> resources;
        AssetMediaType mediaType;
        bool fallback;
        bool expected;
    } cases[] = {
        {"subtype", live, {{Type::photo, {}}}, AssetMediaType::image, false, true},
        {"paired video, fallback on", 0, photoAndPaired, AssetMediaType::image, true, true},
        {"paired video, fallback off", 0, photoAndPaired, AssetMediaType::image, false, false},
        {"full-size paired video, fallback on", 0, photoAndFullSizePaired, AssetMediaType::image, true, true},
        {"video with the Live Photo bit", live, {{Type::video, {}}, {Type::pairedVideo, {}}}, AssetMediaType::video,
         true, false},
    };
    for (const auto& c : cases) {
        const auto snapshot = read(addImage(c.subtypes, c.resources, c.mediaType), c.fallback);
        ASSERT_TRUE(snapshot) << c.name;
        EXPECT_EQ(snapshot->descriptor.isLivePhoto, c.expected) << c.name;
    }
}

TEST_F(ProductionLibraryAssetReaderTest, NothingForADeletedAssetOrWithoutAccess)
{
    const QString kept = addImage(0, {{Type::photo, {}}});
    const QString deleted = addImage(0, {{Type::photo, {}}});
    builder.writer().deleteAssets({deleted});

    EXPECT_EQ(read(deleted, true), std::nullopt);
    // Reading the kept asset with full access shows that the empty results in the loop below come
    // from the status and not from the asset. Limited access yields nothing either.
    EXPECT_TRUE(read(kept, true));
    for (const auto status : {AuthorizationStatus::denied, AuthorizationStatus::notDetermined,
                              AuthorizationStatus::restricted, AuthorizationStatus::limited})
        EXPECT_EQ(read(kept, true, status), std::nullopt) << int(status);
}

TEST_F(ProductionLibraryAssetReaderTest, AnAssetWithoutResourcesHasNoOriginalType)
{
    const auto snapshot = read(addImage(0, {}), false);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->resources.isEmpty());
    EXPECT_EQ(snapshot->descriptor.originalUTI, std::nullopt);
}

} // namespace
} // namespace lv
