/*
 * Checks how one scanned file is paired with a library asset, and which of an asset's resources
 * may stand for a file. decideMatch receives the file, pointers to candidate fingerprints and an
 * index of descriptors, and the rows of its table try the evidence in turn: dates, then recorded
 * file sizes, then pixel size or duration read from real media. Those media files are written once
 * into a shared temporary folder, and a row's file is pointed there before it is scanned.
 * variantResources has a table of its own, which turns on names, extensions and the export
 * variant.
 */
#include "import/backupscanner.h"

#include "scanfixtures.h"
#include "support/mediafixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Kind = BackupScanner::SingleMatchOutcome::Kind;
using Type = AssetResourceType;

// Media files made once for the whole table.
class Fixtures {
public:
    static const Fixtures& shared()
    {
        // Built on first use and kept until the process ends, so the rows share one set of files
        // and the folder outlives them all. The private constructor rules out a second set made
        // elsewhere.
        static const Fixtures fixtures;
        return fixtures;
    }
    QString folder() const { return m_folder.path(); }

private:
    Fixtures()
    {
        // The rows rely on 40 by 30 for both images: an asset of 40 by 30 or 30 by 40 agrees with
        // them, one of 8 by 6 does not.
        MediaFixtures::writeJpeg(m_folder.filePath(u"wide.jpg"_qs), {40, 30});
        MediaFixtures::writeHeic(m_folder.filePath(u"wide.heic"_qs), {40, 30});
        MovieWriter::Options movie;
        // The rows are laid out around this length: 12.9 is 0.5 seconds away and matches, 14 is
        // 1.6 seconds away and does not.
        movie.seconds = 12.4;
        movie.size = {64, 48};
        movie.frameRate = 5;
        MediaFixtures::writeMovie(m_folder.filePath(u"clip.mov"_qs), movie);
        // The extension says movie but no duration can be read. The row that uses it offers an
        // asset of duration 0, so a failed read treated as zero seconds would wrongly match.
        MediaFixtures::writeBytes(m_folder.filePath(u"broken.mov"_qs), "not a movie");
        MediaFixtures::writeBytes(m_folder.filePath(u"notes.txt"_qs), "text");
    }
    QTemporaryDir m_folder;
};

// The asset field is read only when a match is expected. A candidate named in missing keeps its
// fingerprint and loses just its descriptor.
struct DecisionCase {
    const char* name;
    FileSpec file;
    QList<AssetSpec> candidates;
    ExportVariant variant;
    Kind expected;
    // The accepted candidate.
    QString asset = {};
    // Left out of the asset index.
    QString missing = {};
};

class DecisionTest : public testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionTest, DatesThenSizesThenContent)
{
    const DecisionCase& row = GetParam();
    FileSpec spec = row.file;
    // Rows carry bare file names, so the folder is filled in on a copy of the spec. This has to
    // happen before scannedOf, which gets the complete spec.
    spec.folder = Fixtures::shared().folder();
    const BackupScanner::ScannedFile file = scannedOf(spec);
    QList<BackupScanner::AssetFingerprint> fingerprints;
    BackupScanner::AssetIndex index;
    for (const AssetSpec& candidate : row.candidates) {
        fingerprints.append(fingerprintOf(candidate));
        // The candidate stays in the fingerprint list even when it is left out here. That is how a
        // row can pass the date check and still end as unmatched, for want of a descriptor to
        // return.
        if (candidate.id != row.missing)
            index.insert(candidate.id, descriptorOf(candidate));
    }
    // The candidates are pointers into the fingerprint list, so they are collected in a second
    // loop, once that list has stopped growing. Taken during the first loop, they could dangle
    // after an append moved the elements.
    BackupScanner::Candidates candidates;
    for (const auto& fingerprint : fingerprints)
        candidates.append(&fingerprint);
    const BackupScanner::SingleMatchOutcome outcome = BackupScanner::decideMatch(file, candidates, index, row.variant);
    EXPECT_EQ(int(outcome.kind), int(row.expected));
    if (row.expected == Kind::matched) {
        // Stops the test before the match is dereferenced when there is none.
        ASSERT_TRUE(outcome.match);
        EXPECT_EQ(outcome.match->asset.id, row.asset);
        EXPECT_EQ(outcome.match->file, file);
        EXPECT_EQ(outcome.match->variant, row.variant);
    }
}

// Three days and three hours in seconds, 259200 and 10800. Both lie far outside the date window,
// so a file set apart from its asset by one of them has to be decided by content.
constexpr double kDays = 3 * 86400;
constexpr double kHours = 3 * 3600;

// Width and height left at 0 cannot equal the size of the image files, so such a candidate can win
// by date or file size but not by pixels. The resource is called wide.jpg even in the row that
// matches wide.heic, so a differing name does not bar a match at this stage.
AssetSpec photo(const QString& id, double created, std::optional<qint64> size = std::nullopt, qint64 width = 0,
                qint64 height = 0)
{
    return {id, created, false, {{Type::photo, u"wide.jpg"_qs, size}}, AssetMediaType::image, width, height};
}
// The pixel size is the one clip.mov is written with, which leaves date and duration as what
// separates the rows.
AssetSpec movie(const QString& id, double created, double duration)
{
    return {id, created, false, {{Type::video, u"clip.mov"_qs}}, AssetMediaType::video, 64, 48, duration};
}

// The date window includes its edge: 101 against 100 matches, 101.1 does not. The value 2 in the
// FAT rows widens it, so a gap of 1.9 seconds matches and 2.1 does not. If several candidates fall
// in the window, file size must single one out: 2048 picks B over A with 1024, but two of 2048, or
// a file of unknown size, stay ambiguous. Without a date, or with nobody in the window, content
// decides, and it too must leave exactly one candidate.
INSTANTIATE_TEST_SUITE_P(
    , DecisionTest,
    testing::Values(
        DecisionCase{"WithinAFractionOfASecond", {u"wide.jpg"_qs, 100.9}, {photo(u"A"_qs, 100)},
                     ExportVariant::original, Kind::matched, u"A"_qs},
        DecisionCase{"ExactlyOneSecond", {u"wide.jpg"_qs, 101}, {photo(u"A"_qs, 100)}, ExportVariant::original,
                     Kind::matched, u"A"_qs},
        DecisionCase{"JustOutsideWithOtherSize", {u"wide.jpg"_qs, 101.1}, {photo(u"A"_qs, 100, std::nullopt, 9, 9)},
                     ExportVariant::original, Kind::ambiguous},
        // FAT keeps the date set at 101.9 as 100.
        DecisionCase{"TwoSecondsOnFat", {u"wide.jpg"_qs, 100, std::nullopt, {}, 2},
                     {photo(u"A"_qs, 101.9, std::nullopt, 9, 9)}, ExportVariant::original, Kind::matched, u"A"_qs},
        DecisionCase{"JustOutsideOnFat", {u"wide.jpg"_qs, 100, std::nullopt, {}, 2},
                     {photo(u"A"_qs, 102.1, std::nullopt, 9, 9)}, ExportVariant::original, Kind::ambiguous},
        DecisionCase{"JpegPixelSizeTurned", {u"wide.jpg"_qs, kHours}, {photo(u"A"_qs, 0, std::nullopt, 30, 40)},
                     ExportVariant::original, Kind::matched, u"A"_qs},
        DecisionCase{"HeicPixelSizeUpright", {u"wide.heic"_qs, kHours}, {photo(u"A"_qs, 0, std::nullopt, 40, 30)},
                     ExportVariant::original, Kind::matched, u"A"_qs},
        DecisionCase{"MovieDurationWithinASecond", {u"clip.mov"_qs, kDays}, {movie(u"V"_qs, 0, 12.9)},
                     ExportVariant::original, Kind::matched, u"V"_qs},
        DecisionCase{"MovieDurationTooFar", {u"clip.mov"_qs, kDays}, {movie(u"V"_qs, 0, 14)},
                     ExportVariant::original, Kind::ambiguous},
        DecisionCase{"UnreadableMovieAddsNoEvidence", {u"broken.mov"_qs, kDays}, {movie(u"V"_qs, 0, 0)},
                     ExportVariant::original, Kind::ambiguous},
        DecisionCase{"ExtensionInNeitherSet", {u"notes.txt"_qs, kDays}, {photo(u"A"_qs, 0)},
                     ExportVariant::original, Kind::ambiguous},
        DecisionCase{"TwoInTheWindowOneOfTheSize", {u"wide.jpg"_qs, 10, 2048},
                     {photo(u"A"_qs, 10, 1024), photo(u"B"_qs, 10.5, 2048)}, ExportVariant::original, Kind::matched,
                     u"B"_qs},
        DecisionCase{"TwoInTheWindowBothOfTheSize", {u"wide.jpg"_qs, 10, 2048},
                     {photo(u"A"_qs, 10, 2048), photo(u"B"_qs, 10.5, 2048)}, ExportVariant::original,
                     Kind::ambiguous},
        DecisionCase{"TwoInTheWindowSizeUnknown", {u"wide.jpg"_qs, 10},
                     {photo(u"A"_qs, 10, 1024), photo(u"B"_qs, 10.5, 2048)}, ExportVariant::original,
                     Kind::ambiguous},
        DecisionCase{"OneOfTwoInTheWindow", {u"wide.jpg"_qs, 10}, {photo(u"A"_qs, 10), photo(u"B"_qs, kDays)},
                     ExportVariant::original, Kind::matched, u"A"_qs},
        DecisionCase{"NoDateBothOfThePixelSize", {u"wide.jpg"_qs, std::nullopt},
                     {photo(u"A"_qs, 10, std::nullopt, 40, 30), photo(u"B"_qs, 20, std::nullopt, 30, 40)},
                     ExportVariant::original, Kind::ambiguous},
        DecisionCase{"NoDateOneOfThePixelSize", {u"wide.jpg"_qs, std::nullopt},
                     {photo(u"A"_qs, 10, std::nullopt, 40, 30), photo(u"B"_qs, 20, std::nullopt, 8, 6)},
                     ExportVariant::original, Kind::matched, u"A"_qs},
        DecisionCase{"NoneInTheWindowOneByContent", {u"wide.jpg"_qs, kDays},
                     {photo(u"A"_qs, 0, std::nullopt, 8, 6), photo(u"B"_qs, 5, std::nullopt, 30, 40)},
                     ExportVariant::original, Kind::matched, u"B"_qs},
        DecisionCase{"AcceptedButNotInTheIndex", {u"wide.jpg"_qs, 10}, {photo(u"A"_qs, 10)},
                     ExportVariant::original, Kind::unmatched, QString(), u"A"_qs}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

// The expected names are in the order in which the asset holds its resources, since the lists are
// compared element by element. An empty list means that no resource can stand for the file.
struct ResourceCase {
    const char* name;
    QString filename;
    ExportVariant variant;
    QStringList expected;
};

class VariantResourceTest : public testing::TestWithParam<ResourceCase> {};

TEST_P(VariantResourceTest, ResourcesThatCanStandForTheFile)
{
    const ResourceCase& row = GetParam();
    // One asset serves all rows and has resources for each variant, so a row shows both that the
    // right group is searched and that the name or extension filter within it works.
    const AssetSpec asset{u"A"_qs, 0, true,
                          {{Type::photo, u"IMG_0001.HEIC"_qs}, {Type::alternatePhoto, u"IMG_0001 (2).heic"_qs},
                           {Type::fullSizePhoto, u"FullSizeRender.heic"_qs}, {Type::fullSizePhoto, u"Render.jpg"_qs},
                           {Type::pairedVideo, u"IMG_0001.MOV"_qs}, {Type::fullSizePairedVideo, u"Render.mov"_qs}}};
    QStringList names;
    for (const auto& resource :
         BackupScanner::variantResources(scannedOf({row.filename}), fingerprintOf(asset), row.variant))
        names << resource.filename;
    EXPECT_EQ(names, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    , VariantResourceTest,
    testing::Values(
        ResourceCase{"OrigByGroupStem", u"img_0001_orig.heic"_qs, ExportVariant::original, {u"IMG_0001.HEIC"_qs}},
        ResourceCase{"OrigOfAnotherExtensionFallsBackToTheName", u"IMG_0001 (2)_orig.JPG"_qs,
                     ExportVariant::original, {}},
        ResourceCase{"NumberedOrigOfAnAlternate", u"IMG_0001 (2)_orig.heic"_qs, ExportVariant::original,
                     {u"IMG_0001.HEIC"_qs, u"IMG_0001 (2).heic"_qs}},
        ResourceCase{"ByNameOrBaseName", u"IMG_0001 (2).HEIC"_qs, ExportVariant::original,
                     {u"IMG_0001.HEIC"_qs, u"IMG_0001 (2).heic"_qs}},
        ResourceCase{"EditedByExtension", u"IMG_0001.JPG"_qs, ExportVariant::edited, {u"Render.jpg"_qs}},
        ResourceCase{"OrigMovieByStem", u"IMG_0001_orig.mp4"_qs, ExportVariant::originalPairedVideo,
                     {u"IMG_0001.MOV"_qs}},
        ResourceCase{"EditedMovieByExtension", u"IMG_0001.MOV"_qs, ExportVariant::editedPairedVideo,
                     {u"Render.mov"_qs}},
        ResourceCase{"EditedMovieFallsBackToThePairedName", u"IMG_0001.MP4"_qs, ExportVariant::editedPairedVideo,
                     {}}),
    [](const testing::TestParamInfo<ResourceCase>& info) { return info.param.name; });

} // namespace
} // namespace lv::test
