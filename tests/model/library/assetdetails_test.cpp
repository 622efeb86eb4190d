/*
 * Tests how asset details are derived from a list of resources: one primary resource is picked by
 * type and supplies both the file name and the size. The list itself is kept unchanged.
 */
#include "model/library/assetdetails.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using T = AssetResourceType;

// Leaves both optional fields empty; the size test fills in fileSize afterwards.
ResourceDescriptor resource(T type, const char* name)
{
    return {type, QString::fromLatin1(name), std::nullopt, std::nullopt};
}

TEST(AssetDetailsTest, PrimaryResourceIsPhotoThenVideoThenFirst)
{
    const struct {
        const char* name;
        QList<ResourceDescriptor> resources;
        std::optional<QString> expected;
    } cases[] = {
        {"photo wins over earlier video", {resource(T::video, "v.mov"), resource(T::photo, "p.heic")},
            QStringLiteral("p.heic")},
        {"video wins over paired video", {resource(T::pairedVideo, "pv.mov"), resource(T::video, "v.mov")},
            QStringLiteral("v.mov")},
        {"first resource otherwise", {resource(T::adjustmentData, "a.plist"), resource(T::fullSizePhoto, "f.jpg")},
            QStringLiteral("a.plist")},
        {"no resources", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Type outranks position, so p.heic wins from second place. A fullSizePhoto does not count
        // as a photo, which is why the third row falls back to its first entry, a.plist.
        const AssetDetails details = AssetDetails::fromResources(c.resources);
        EXPECT_EQ(details.originalFilename, c.expected) << c.name;
        EXPECT_EQ(details.resources, c.resources) << c.name;
    }
}

TEST(AssetDetailsTest, SizeComesFromPrimaryAndOnlyWhenPositive)
{
    const struct {
        std::optional<qint64> reported;
        std::optional<qint64> expected;
    } sizes[]
        = {{std::nullopt, std::nullopt}, {0, std::nullopt}, {-4, std::nullopt}, {1, 1}, {5'000'000'000, 5'000'000'000}};
    // Zero and negative reports become "unknown". The value 5,000,000,000 does not fit in 32 bits
    // and guards against narrowing.
    for (const auto& s : sizes)
        EXPECT_EQ(ResourceDescriptor::fileSizeFromReported(s.reported), s.expected);

    ResourceDescriptor video = resource(T::video, "v.mov");
    video.fileSize = 10;
    ResourceDescriptor photo = resource(T::photo, "p.heic");
    photo.fileSize = 20;
    // The photo comes second, so 20 proves that the size follows the primary resource, not the
    // first one (10) or the sum (30).
    EXPECT_EQ(AssetDetails::fromResources({video, photo}).fileSize, 20);
}

} // namespace
} // namespace lv
