/*
 * Checks how a group of backup files is matched to library assets by name, movie or still type,
 * and size. Table rows describe files and assets in short specs, which fixture helpers turn into
 * the matcher's input; one parameterized test runs the matcher and looks up the row's last file in
 * the result. Separate tests cover the months searched around a date and cancellation. The asset
 * constants are shared between rows, so changing a name or size in one can alter several outcomes.
 */
#include "import/backupscanner.h"

#include "scanfixtures.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Kind = BackupScanner::SingleMatchOutcome::Kind;
using Type = AssetResourceType;

// The asset and variant are compared just for a matched row; ambiguous and unmatched rows leave
// them at their defaults.
struct Expected {
    Kind kind;
    QString asset = {};
    ExportVariant variant = ExportVariant::original;
};

struct RuleCase {
    const char* name;
    // The group's files; the last one is matched.
    QList<FileSpec> files;
    // The candidates offered to the group. An empty list is valid and must leave the file
    // unmatched.
    QList<AssetSpec> assets;
    Expected expected;
};

// The groups' outcomes through the group matcher itself.
class MatchRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(MatchRuleTest, NameRulesPickTheAssetAndVariant)
{
    // Earlier files in a row are context: they go through the matcher too, but only the counts and
    // the last file's outcome are checked.
    const RuleCase& row = GetParam();
    QList<BackupScanner::ScannedFile> files;
    for (const FileSpec& spec : row.files)
        files.append(scannedOf(spec));
    QList<BackupScanner::AssetFingerprint> fingerprints;
    // Fingerprints and index come from the same specs, so an id found through a fingerprint also
    // has its descriptor in the index.
    BackupScanner::AssetIndex index;
    for (const AssetSpec& spec : row.assets) {
        fingerprints.append(fingerprintOf(spec));
        index.insert(spec.id, descriptorOf(spec));
    }
    const BackupScanner::CancelFlag cancelled(false);
    const BackupScanner::MatchResult result = BackupScanner::matchGroup(files, fingerprints, index, cancelled);
    // The three lists must account for the whole group. A file that is dropped, or reported in two
    // lists, changes the sum even when the target itself comes out right.
    EXPECT_EQ(result.matched.size() + result.ambiguous.size() + result.unmatched.size(), files.size());
    const BackupScanner::ScannedFile& target = files.last();
    switch (row.expected.kind) {
    case Kind::matched: {
        const auto found = std::find_if(result.matched.cbegin(), result.matched.cend(),
                                        [&](const auto& match) { return match.file == target; });
        // This has to be an ASSERT: going on with the end iterator would dereference it in the
        // next lines.
        ASSERT_NE(found, result.matched.cend()) << "not matched";
        EXPECT_EQ(found->asset.id, row.expected.asset);
        EXPECT_EQ(toRawValue(found->variant), toRawValue(row.expected.variant));
        break;
    }
    case Kind::ambiguous:
        EXPECT_TRUE(result.ambiguous.contains(target));
        break;
    case Kind::unmatched:
        EXPECT_TRUE(result.unmatched.contains(target));
        break;
    }
}

const AssetSpec heicEditedAsJpeg{u"A"_qs, 0, true,
                                 {{Type::photo, u"IMG_0001.HEIC"_qs}, {Type::fullSizePhoto, u"FullSizeRender.jpg"_qs}}};
// Original and edit share the JPEG extension here, so only an _orig file in the same group shows
// that the plain name belongs to the edit.
const AssetSpec jpegEditedAsJpeg{u"A"_qs, 0, true,
                                 {{Type::photo, u"IMG_0001.JPG"_qs}, {Type::fullSizePhoto, u"FullSizeRender.jpg"_qs}}};
// There is a paired video but no full-size one, and no sizes are given. Whether IMG_0001.MOV is
// the edited or the original movie therefore rests on the _orig file beside it.
const AssetSpec editedLivePhoto{u"L"_qs, 0, true,
                                {{Type::photo, u"IMG_0001.HEIC"_qs}, {Type::pairedVideo, u"IMG_0001.MOV"_qs},
                                 {Type::fullSizePhoto, u"FullSizeRender.heic"_qs}}};
// An edit stored as a HEIC of a HEIC, and its edited movie, each of its own size.
const AssetSpec heicEditedAsHeic{u"E"_qs, 0, true,
                                 {{Type::photo, u"IMG_0003.HEIC"_qs, 1000},
                                  {Type::fullSizePhoto, u"FullSizeRender.HEIC"_qs, 777},
                                  {Type::pairedVideo, u"IMG_0003.MOV"_qs, 500},
                                  {Type::fullSizePairedVideo, u"FullSizeRender.mov"_qs, 600}}};
// Without adjustments and without a JPEG resource, a file IMG_0005.JPG can only be explained as a
// conversion, which the rows expect as the edited variant.
const AssetSpec unadjustedHeic{u"H"_qs, 0, false, {{Type::photo, u"IMG_0005.HEIC"_qs}}};
const AssetSpec plainJpeg{u"J"_qs, 0, false, {{Type::photo, u"IMG_0008.JPG"_qs}}};
// Both resources are MOV files without sizes. The row that uses this asset puts the same name in
// the month and in its videos folder, and expects the latter to be the edit.
const AssetSpec editedVideo{u"V"_qs, 0, true,
                            {{Type::video, u"IMG_0002.MOV"_qs}, {Type::fullSizeVideo, u"FullSizeRender.mov"_qs}},
                            AssetMediaType::video};

// Sizes settle names that original and edit share. IMG_0003.HEIC with 777 bytes equals the edit's
// 777 and not the original's 1000, so it is the edit; with 1000 bytes, with no size, or when both
// resources have 777, it stays the original. The movie works alike with 600 and 500. A name that
// fits can still end as ambiguous, as the row with 5000 shows, while a name that fits nothing is
// unmatched. Conversion needs a HEIC original and a name without _orig: IMG_0009_orig.JPG is
// refused although its stem equals that of the HEIC.
INSTANTIATE_TEST_SUITE_P(
    , MatchRuleTest,
    testing::Values(
        RuleCase{"OrigCompanionIsTheOriginal",
                 {{u"IMG_0001.JPG"_qs}, {u"IMG_0001_orig.HEIC"_qs}},
                 {heicEditedAsJpeg},
                 {Kind::matched, u"A"_qs, ExportVariant::original}},
        RuleCase{"EditNamedAfterItsOriginal",
                 {{u"IMG_0001_orig.HEIC"_qs}, {u"IMG_0001.JPG"_qs}},
                 {heicEditedAsJpeg},
                 {Kind::matched, u"A"_qs, ExportVariant::edited}},
        RuleCase{"OriginalNameInAnOriginalGroupIsTheEdit",
                 {{u"IMG_0001_orig.JPG"_qs}, {u"IMG_0001.JPG"_qs}},
                 {jpegEditedAsJpeg},
                 {Kind::matched, u"A"_qs, ExportVariant::edited}},
        RuleCase{"NumberedOrigCompanion",
                 {{u"IMG_0001_orig (3).HEIC"_qs}},
                 {heicEditedAsJpeg},
                 {Kind::matched, u"A"_qs, ExportVariant::original}},
        RuleCase{"CollisionSuffixFallsBackToTheBaseName",
                 {{u"IMG_0005 (2).HEIC"_qs}},
                 {unadjustedHeic},
                 {Kind::matched, u"H"_qs, ExportVariant::original}},
        RuleCase{"LiveMovieBesideAnOrigIsTheEditedVideo",
                 {{u"IMG_0001_orig.HEIC"_qs}, {u"IMG_0001.MOV"_qs}},
                 {editedLivePhoto},
                 {Kind::matched, u"L"_qs, ExportVariant::editedPairedVideo}},
        RuleCase{"LiveMovieAloneIsTheOriginalVideo",
                 {{u"IMG_0001.MOV"_qs}},
                 {editedLivePhoto},
                 {Kind::matched, u"L"_qs, ExportVariant::originalPairedVideo}},
        RuleCase{"OrigMovieIsTheOriginalVideo",
                 {{u"IMG_0001_orig.MOV"_qs}},
                 {editedLivePhoto},
                 {Kind::matched, u"L"_qs, ExportVariant::originalPairedVideo}},
        RuleCase{"Mp4NamedOnlyAfterAPairedVideo", {{u"IMG_0001.MP4"_qs}}, {editedLivePhoto}, {Kind::unmatched}},
        RuleCase{"SharedNameInVideosIsTheEdit",
                 {{u"IMG_0002.MOV"_qs}, {u"videos/IMG_0002.MOV"_qs}},
                 {editedVideo},
                 {Kind::matched, u"V"_qs, ExportVariant::edited}},
        RuleCase{"NoNameFits", {{u"DSC_0001.JPG"_qs}}, {plainJpeg}, {Kind::unmatched}},
        RuleCase{"NoCandidates", {{u"IMG_0008.JPG"_qs}}, {}, {Kind::unmatched}},
        RuleCase{"AFailedDecisionEndsTheRules",
                 {{u"IMG_0008.JPG"_qs, 5000}},
                 {plainJpeg},
                 {Kind::ambiguous}},
        // An edit exported without its original holds the original's name.
        RuleCase{"EditOfItsOwnSizeUnderTheOriginalName",
                 {{u"IMG_0003.HEIC"_qs, 0, 777}},
                 {heicEditedAsHeic},
                 {Kind::matched, u"E"_qs, ExportVariant::edited}},
        RuleCase{"OriginalOfItsOwnSize",
                 {{u"IMG_0003.HEIC"_qs, 0, 1000}},
                 {heicEditedAsHeic},
                 {Kind::matched, u"E"_qs, ExportVariant::original}},
        RuleCase{"UnknownSizeKeepsTheOriginal",
                 {{u"IMG_0003.HEIC"_qs, 0}},
                 {heicEditedAsHeic},
                 {Kind::matched, u"E"_qs, ExportVariant::original}},
        RuleCase{"EqualSizesKeepTheOriginal",
                 {{u"IMG_0003.HEIC"_qs, 0, 777}},
                 {{u"E"_qs, 0, true,
                   {{Type::photo, u"IMG_0003.HEIC"_qs, 777}, {Type::fullSizePhoto, u"FullSizeRender.HEIC"_qs, 777}}}},
                 {Kind::matched, u"E"_qs, ExportVariant::original}},
        RuleCase{"EditedMovieOfItsOwnSize",
                 {{u"IMG_0003.MOV"_qs, 0, 600}},
                 {heicEditedAsHeic},
                 {Kind::matched, u"E"_qs, ExportVariant::editedPairedVideo}},
        RuleCase{"OriginalMovieOfItsOwnSize",
                 {{u"IMG_0003.MOV"_qs, 0, 500}},
                 {heicEditedAsHeic},
                 {Kind::matched, u"E"_qs, ExportVariant::originalPairedVideo}},
        // HEIC to JPEG writes a converted edit under the original's stem.
        RuleCase{"ConvertedUneditedHeic",
                 {{u"IMG_0005.JPG"_qs}},
                 {unadjustedHeic},
                 {Kind::matched, u"H"_qs, ExportVariant::edited}},
        RuleCase{"ConvertedNumberedUneditedHeic",
                 {{u"IMG_0005 (1).JPG"_qs}},
                 {unadjustedHeic},
                 {Kind::matched, u"H"_qs, ExportVariant::edited}},
        RuleCase{"ConvertedHeicEdit",
                 {{u"IMG_0003.JPG"_qs}},
                 {heicEditedAsHeic},
                 {Kind::matched, u"E"_qs, ExportVariant::edited}},
        RuleCase{"ConvertedHeicEditBesideItsOrig",
                 {{u"IMG_0003_orig.HEIC"_qs}, {u"IMG_0003.JPG"_qs}},
                 {heicEditedAsHeic},
                 {Kind::matched, u"E"_qs, ExportVariant::edited}},
        RuleCase{"OrigJpegIsNoConversion",
                 {{u"IMG_0009_orig.JPG"_qs}},
                 {{u"O"_qs, 0, false, {{Type::photo, u"IMG_0009_orig.HEIC"_qs}}}},
                 {Kind::unmatched}},
        RuleCase{"JpegOriginalIsNoConversion",
                 {{u"IMG_0008.JPG"_qs}},
                 {plainJpeg},
                 {Kind::matched, u"J"_qs, ExportVariant::original}}),
    [](const testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// The order is part of the result: the month itself, then the one before, then the one after.
// December 2023 has to step to January 2024, and January 2024 back to December 2023, so the year
// moves with the month.
TEST(MatchRules, NearbyMonthsCrossTheYear)
{
    using Months = QList<std::pair<int, int>>;
    EXPECT_EQ(BackupScanner::nearbyMonths(2023, 12), (Months{{2023, 12}, {2023, 11}, {2024, 1}}));
    EXPECT_EQ(BackupScanner::nearbyMonths(2024, 1), (Months{{2024, 1}, {2023, 12}, {2024, 2}}));
}

TEST(MatchRules, ACancelledGroupThrows)
{
    // The flag is set before the call. File and asset are a pair that matches in the table above,
    // so the exception can come only from the flag, and a cancelled run must not pass for a group
    // without matches.
    const BackupScanner::CancelFlag cancelled(true);
    EXPECT_THROW(BackupScanner::matchGroup({scannedOf({u"IMG_0008.JPG"_qs})}, {fingerprintOf(plainJpeg)},
                                           {{u"J"_qs, descriptorOf(plainJpeg)}}, cancelled),
                 CancellationError);
}

} // namespace
} // namespace lv::test
