/*
 * Checks what makes two scoped export records equal: the placement's id, the asset id and the
 * variants with their contents. Each variation starts as a copy of one base record and changes a
 * single aspect.
 */
#include "model/records/scopedexportrecord.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(ScopedExportRecordTest, ComparesPlacementIdAssetAndVariants)
{
    ExportVariantRecord done;
    done.status = ExportStatus::done;
    done.filename = QStringLiteral("IMG_1.JPG");
    const ScopedExportRecord base{
        {ExportPlacement::Kind::album, QStringLiteral("collections:album:X"), QStringLiteral("Trip"),
            QStringLiteral("X"), QStringLiteral("Collections/Albums/Trip/"), Date(1)},
        QStringLiteral("A/L0/001"), {{ExportVariant::original, done}}};

    // Display name and relative path follow the album's title, so a renamed album must still match
    // records made under its former name.
    ScopedExportRecord renamed = base;
    renamed.placement.displayName = QStringLiteral("Renamed");
    renamed.placement.relativePath = QStringLiteral("Collections/Albums/Renamed/");
    EXPECT_EQ(renamed, base);

    ScopedExportRecord otherPlacement = base;
    otherPlacement.placement.id = QStringLiteral("collections:album:Y");
    ScopedExportRecord otherAsset = base;
    otherAsset.assetId = QStringLiteral("B/L0/001");
    ScopedExportRecord otherVariant = base;
    // The key stays the same here; only the file name inside the variant record differs.
    otherVariant.variants[ExportVariant::original].filename = QStringLiteral("IMG_1 (1).JPG");
    for (const ScopedExportRecord& other : {otherPlacement, otherAsset, otherVariant})
        EXPECT_NE(other, base);
}

} // namespace
} // namespace lv
