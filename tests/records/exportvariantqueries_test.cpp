/*
 * Checks the queries that decide from an asset's variant records whether a variant still has to be
 * exported and how an unavailable edit counts. The record maps are built by hand with
 * withStatus(), without a store or files, and most negative cases differ from a positive one in a
 * single condition.
 */
#include "records/exportvariantqueries.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// The filename is the same everywhere, so only status and reason can account for a different
// answer.
ExportVariantRecord withStatus(ExportStatus status, std::optional<ExportVariantReason> reason = std::nullopt)
{
    return {u"file"_qs, status, std::nullopt, std::nullopt, std::nullopt, std::move(reason)};
}

TEST(ExportVariantQueries, VariantNeedsExport)
{
    const auto unavailable = ExportVariantReason::pairedVideoUnavailable();
    struct Case {
        ExportVariant variant;
        // Empty means the map has no entry for the variant at all, not an entry with default
        // values.
        std::optional<ExportVariantRecord> record;
        bool needed;
    };
    // Only a finished export, or a paired video that failed as unavailable, needs no further work.
    // The last three rows each break one part of that second rule: the variant is not a paired
    // video, the reason is missing, or the status is pending instead of failed.
    const Case cases[] = {
        {ExportVariant::original, std::nullopt, true},
        {ExportVariant::original, withStatus(ExportStatus::done), false},
        {ExportVariant::edited, withStatus(ExportStatus::inProgress), true},
        {ExportVariant::originalPairedVideo, withStatus(ExportStatus::failed, unavailable), false},
        {ExportVariant::editedPairedVideo, withStatus(ExportStatus::failed, unavailable), false},
        {ExportVariant::original, withStatus(ExportStatus::failed, unavailable), true},
        {ExportVariant::originalPairedVideo, withStatus(ExportStatus::failed), true},
        {ExportVariant::originalPairedVideo, withStatus(ExportStatus::pending, unavailable), true},
    };
    for (const Case& c : cases) {
        VariantRecords records;
        if (c.record)
            records.insert(c.variant, *c.record);
        EXPECT_EQ(variantNeedsExport(c.variant, records), c.needed) << toRawValue(c.variant).toStdString();
    }
}

TEST(ExportVariantQueries, EditedCoveredByOriginalBackup)
{
    AssetDescriptor edited;
    edited.hasAdjustments = true;
    AssetDescriptor unedited;
    // The covered case: the original is done and the edit failed with the reason that names the
    // backup. The two copies below each spoil one half of it.
    const VariantRecords fallback{
        {ExportVariant::original, withStatus(ExportStatus::done)},
        {ExportVariant::edited, withStatus(ExportStatus::failed, ExportVariantReason::editedUnavailableOriginalBackedUp())}};
    VariantRecords otherFailure = fallback;
    otherFailure[ExportVariant::edited].reason = ExportVariantReason::editedResourceUnavailable();
    VariantRecords originalPending = fallback;
    originalPending[ExportVariant::original].status = ExportStatus::inProgress;

    EXPECT_TRUE(isEditedCoveredByOriginalBackup(fallback, edited, ExportVersionSelection::edited));
    // The same records do not count as covered once originals are wanted beside the edits.
    EXPECT_FALSE(isEditedCoveredByOriginalBackup(fallback, edited, ExportVersionSelection::editedWithOriginals));
    EXPECT_FALSE(isEditedCoveredByOriginalBackup(fallback, unedited, ExportVersionSelection::edited));
    EXPECT_FALSE(isEditedCoveredByOriginalBackup(otherFailure, edited, ExportVersionSelection::edited));
    EXPECT_FALSE(isEditedCoveredByOriginalBackup(originalPending, edited, ExportVersionSelection::edited));
}

TEST(ExportVariantQueries, EditedResourceUnavailableOnlyWhenEditedAloneIsWanted)
{
    const VariantRecords records{
        {ExportVariant::edited, withStatus(ExportStatus::failed, ExportVariantReason::editedResourceUnavailable())}};
    EXPECT_TRUE(hasEditedResourceUnavailable(records, {ExportVariant::edited}));
    // The failure is the same, but the original is wanted as well, so the answer turns false.
    EXPECT_FALSE(hasEditedResourceUnavailable(records, {ExportVariant::original, ExportVariant::edited}));
    // Without any record of the edit there is no failure to report.
    EXPECT_FALSE(hasEditedResourceUnavailable({}, {ExportVariant::edited}));
}

} // namespace
} // namespace lv
