/*
 * Checks which file variants an export produces for an asset, and the text form of the variant
 * names. The choice depends on the selection, on whether the asset was adjusted, on its type
 * identifier and on the Live Photo settings. Each table row fills an asset descriptor and is
 * compared with the expected set.
 */
#include "model/library/assetdescriptor.h"
#include "model/runs/exportversionselection.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using V = ExportVariant;
using S = ExportVersionSelection;

struct VariantCase {
    const char* name;
    bool sharedAlbum;
    bool adjusted;
    S selection;
    // Type identifier of the original; no value means the type is unknown, which rules out
    // conversion.
    std::optional<QString> uti;
    bool convert;
    bool livePhoto;
    // Whether paired videos are wanted; it has an effect only if the asset is a Live Photo too.
    bool paired;
    QSet<ExportVariant> expected;
};

const std::optional<QString> kHeic = QStringLiteral("public.heic");
const std::optional<QString> kJpeg = QStringLiteral("public.jpeg");

// Shared albums yield the original alone. Adjusted assets yield the edited file, plus the original
// if the selection asks for it. Unadjusted ones yield the original, but HEIC or HEIF with
// conversion on yields the edited file instead, even with editedWithOriginals. A paired video is
// added for each still chosen: an adjusted Live Photo with originals gives four variants, a
// converted one gives two.
const VariantCase kVariantCases[] = {
    {"shared album ignores everything else", true, true, S::editedWithOriginals, kHeic, true, true, true,
        {V::original}},
    {"adjusted edited", false, true, S::edited, kJpeg, false, false, true, {V::edited}},
    {"adjusted edited live", false, true, S::edited, kJpeg, false, true, true, {V::edited, V::editedPairedVideo}},
    {"adjusted with originals", false, true, S::editedWithOriginals, kJpeg, false, false, false,
        {V::edited, V::original}},
    {"adjusted with originals live", false, true, S::editedWithOriginals, kJpeg, false, true, true,
        {V::edited, V::original, V::originalPairedVideo, V::editedPairedVideo}},
    {"adjusted heic ignores conversion", false, true, S::edited, kHeic, true, false, false, {V::edited}},
    {"live photo without pairing", false, true, S::edited, kJpeg, false, true, false, {V::edited}},
    {"unadjusted heic converted", false, false, S::editedWithOriginals, kHeic, true, false, false, {V::edited}},
    {"heif in other case converted", false, false, S::edited, QStringLiteral("Public.HEIF"), true, false, false,
        {V::edited}},
    {"heic live converted", false, false, S::edited, kHeic, true, true, true, {V::edited, V::editedPairedVideo}},
    {"heic without conversion", false, false, S::edited, kHeic, false, false, false, {V::original}},
    {"no type identifier", false, false, S::edited, std::nullopt, true, false, false, {V::original}},
    {"jpeg with conversion", false, false, S::editedWithOriginals, kJpeg, true, false, false, {V::original}},
    {"unadjusted live", false, false, S::edited, kJpeg, false, true, true, {V::original, V::originalPairedVideo}},
};

TEST(ExportVersionSelectionTest, ChoosesVariantsByTheRule)
{
    for (const VariantCase& c : kVariantCases) {
        AssetDescriptor asset;
        asset.id = QStringLiteral("A/L0/001");
        asset.hasAdjustments = c.adjusted;
        asset.originalUTI = c.uti;
        asset.isLivePhoto = c.livePhoto;
        EXPECT_EQ(variantsFor(c.selection, asset, c.sharedAlbum, c.convert, c.paired), c.expected) << c.name;
    }
}

TEST(ExportVersionSelectionTest, RawValuesAreCaseSensitive)
{
    const struct {
        const char* raw;
        std::optional<ExportVariant> expected;
    } cases[] = {
        {"original", V::original},
        {"editedPairedVideo", V::editedPairedVideo},
        {"Original", std::nullopt},
        {"pairedVideo", std::nullopt},
        {"", std::nullopt},
    };
    // The type_identity argument carries no data; it tells the overloads which enum to return,
    // since the string alone can't.
    for (const auto& c : cases)
        EXPECT_EQ(fromRawValue(std::type_identity<ExportVariant>(), QString::fromLatin1(c.raw)), c.expected) << c.raw;
    // Goes through the list of variants so that each one's text form must lead back to the same
    // value.
    for (ExportVariant variant : allExportVariants())
        EXPECT_EQ(fromRawValue(std::type_identity<ExportVariant>(), toRawValue(variant)), variant);
}

} // namespace
} // namespace lv
