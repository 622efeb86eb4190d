/*
 * Tests when an asset counts as a Live Photo and how descriptors compare. The rule gets its
 * resource list through a callback, which lets the test see both the answer and whether the list
 * was asked for.
 */
#include "model/library/assetdescriptor.h"

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

using T = AssetResourceType;

TEST(AssetDescriptorTest, LivePhotoRule)
{
    const struct {
        const char* name;
        AssetMediaType mediaType;
        // For images, bit 8 settles the matter without any resources; 8 | 2 shows that other bits
        // do not disturb it. A video stays false even with that bit set.
        quint64 subtypes;
        bool thorough;
        QList<T> resources;
        bool expected;
    } cases[] = {
        {"live subtype", AssetMediaType::image, 8 | 2, false, {}, true},
        {"video never", AssetMediaType::video, 8, true, {T::pairedVideo}, false},
        {"paired video when thorough", AssetMediaType::image, 0, true, {T::photo, T::pairedVideo}, true},
        {"full-size paired video when thorough", AssetMediaType::image, 0, true, {T::photo, T::fullSizePairedVideo},
            true},
        {"full-size paired video without thorough check", AssetMediaType::image, 0, false,
            {T::photo, T::fullSizePairedVideo}, false},
        {"plain photo", AssetMediaType::image, 0, true, {T::photo, T::video}, false},
    };
    for (const auto& c : cases) {
        bool listed = false;
        const bool live = AssetDescriptor::isLivePhotoAsset(c.mediaType, c.subtypes, c.thorough, [&] {
            listed = true;
            return c.resources;
        });
        EXPECT_EQ(live, c.expected) << c.name;
        // Listing is allowed only for an image under the thorough check whose bit 8 is clear. The
        // condition permits the call but does not demand it.
        EXPECT_TRUE(!listed || (c.thorough && c.mediaType == AssetMediaType::image && !(c.subtypes & 8))) << c.name;
    }
}

TEST(AssetDescriptorTest, EqualityCoversOptionalDateAndNanDuration)
{
    AssetDescriptor a;
    a.id = QStringLiteral("A/L0/001");
    a.creationDate = Date(100);
    AssetDescriptor b = a;
    b.creationDate.reset();
    EXPECT_NE(a, b);
    EXPECT_EQ(a, AssetDescriptor(a));
    // NaN differs from itself, so a descriptor holding it is unequal even to its own copy.
    a.duration = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(a, AssetDescriptor(a));
}

} // namespace
} // namespace lv
