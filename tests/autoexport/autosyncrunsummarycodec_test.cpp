/*
 * Checks that the run summary codec writes the same bytes as the sorted pretty output of the
 * summary's JSON tree, for a run without failures and for one with four. Reading back goes through
 * the tree.
 */
#include "autoexport/autosyncrunsummarycodec.h"

#include "platform/core/json.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

// Only the relative path varies between calls; the id stays the same. The quotes in the text need
// escaping.
ExportPlacement album(const QString& relativePath)
{
    return {ExportPlacement::Kind::album, u"collections:album:X"_qs, u"Trip \"24\""_qs, u"X"_qs, relativePath,
            Date(755000000.5)};
}

// Leaves the other fields at their defaults, so that a sparsely filled placement is written too.
ExportPlacement timeline()
{
    ExportPlacement placement;
    placement.id = u"timeline:2024-03"_qs;
    placement.relativePath = u"2024/03/"_qs;
    return placement;
}

// The message ends in a newline, which must come out escaped.
ExportRunFailureDetail failure(const QString& assetId, const ExportPlacement& placement, ExportVariant variant)
{
    return {assetId, placement, variant, AutoSyncFailureCategory::iCloudTransient, u"PhotoLibrary:3169"_qs,
            u"The network is unavailable.\n"_qs, Date(756000100.75)};
}

TEST(AutoSyncRunSummaryCodecTest, WritesTheBytesOfTheWholeTree)
{
    // Sets no cancel reason, stopping category or failures, so this row shows how they are written
    // when absent.
    ExportRunSummary bare;
    bare.context = {QUuid(u"{6f1c2a3b-1d2e-4f50-8a9b-0c1d2e3f4a5b}"_qs), ExportRunSource::autoSync,
                    ExportRunVisibility::background, AutoSyncReason::photosChanged,
                    ExportRunScope::autoExport({true, true, false, false}), ExportVersionSelection::editedWithOriginals,
                    Date(756000000.25)};
    bare.endedAt = Date(756000200.125);
    bare.result = ExportRunResult::completed;

    // Copies the first summary, so the two rows differ only in what is set below. Of the failures,
    // the first two share one placement, the third changes its folder alone and the fourth has
    // another placement altogether.
    ExportRunSummary failed = bare;
    failed.result = ExportRunResult::failed;
    failed.cancelReason = ExportCancelReason::destinationUnavailable;
    failed.stoppedBy = AutoSyncFailureCategory::destinationUnavailable;
    failed.failedCount = 4;
    // The same placement id with another folder must not reuse the first one's form.
    failed.failures = {failure(u"A/L0/001"_qs, album(u"Collections/Albums/Trip/"_qs), ExportVariant::edited),
                       failure(u"B/L0/001"_qs, album(u"Collections/Albums/Trip/"_qs), ExportVariant::original),
                       failure(u"C/L0/001"_qs, album(u"Collections/Albums/Trip (2)/"_qs), ExportVariant::edited),
                       failure(u"Ä/L0/001"_qs, timeline(), ExportVariant::editedPairedVideo)};

    const std::pair<const char*, ExportRunSummary> rows[] = {{"no failures", bare}, {"failures", failed}};
    for (const auto& [name, summary] : rows) {
        SCOPED_TRACE(name);
        const QByteArray bytes = AutoSyncRunSummaryCodec::encode(summary);
        EXPECT_EQ(bytes, json::encode(summary.toJson(), json::Style::prettySorted));
        // Equal bytes could still both lose a value, so the summary is also read back and compared
        // with the one put in.
        EXPECT_EQ(ExportRunSummary::fromJson(json::decode(bytes)), summary);
    }
}

} // namespace
} // namespace lv::test
