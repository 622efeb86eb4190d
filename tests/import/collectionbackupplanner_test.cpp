/*
 * Checks how scanned collection folders are given to albums by the share of their files that
 * match. Short specs become scores; the planner turns these into claims, orders them and adopts at
 * most one folder per collection, and what is left over is reported as unrecognized. The table
 * covers whole plans, while the single tests look at claims, unrecognized folders and the records
 * made from an adoption. The helpers rely on one fixed path prefix, "Collections/Albums/", when
 * they build paths and when they shorten them again for comparison.
 */
#include "import/collectionbackupplanner.h"

#include "collectionfixtures.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Planner = CollectionBackupPlanner;
using Target = Planner::Target;

// A candidate of `files` files of 10 bytes; the first `matched` of them match
// assets m0, m1, … as originals. "videos/" before a name puts it in the
// attached folder; a name ending in "?" has no size.
struct ScoreSpec {
    Target target;
    QString folder;
    QStringList files;
    // Must not exceed the number of files to mean what it says, as scoreOf stops at the end of the
    // list.
    int matched;
    // A saved placement is adopted even on little evidence: one match in twenty files is enough in
    // the table.
    bool saved = false;
    // Marks the folder the resolver would pick for this target. It exempts a sole folder from the
    // half rule and settles ties between equal folders.
    bool choice = false;
};

Planner::Score scoreOf(const ScoreSpec& spec)
{
    Planner::Score score;
    score.candidate.target = spec.target;
    score.candidate.folderPath = u"Collections/Albums/"_qs + spec.folder + u'/';
    score.candidate.placement = {ExportPlacement::Kind::album, u"p:"_qs + spec.target.collectionId + u':' + spec.folder,
                                 spec.folder, spec.target.collectionId, score.candidate.folderPath, Date(1)};
    score.candidate.isSaved = spec.saved;
    score.candidate.isResolverChoice = spec.choice;
    for (int n = 0; n < spec.files.size(); ++n) {
        QString name = spec.files[n];
        const bool sizeless = name.endsWith(u'?');
        // The marker is removed before the path is built, so it never becomes part of the file
        // name.
        name.remove(u'?');
        const bool inVideos = name.startsWith(u"videos/"_qs);
        BackupDirectoryReading::ResourceValues values;
        values.contentModificationDate = Date(0);
        values.fileSize = 10;
        BackupScanner::ScannedFile file
            = BackupScanner::collectionFile(u"/b/"_qs + score.candidate.folderPath + name, values);
        if (sizeless)
            file.fileSize = std::nullopt;
        // Skips the seven characters of "videos/" and records the folder separately, as a name and
        // a subfolder.
        if (inVideos) {
            file.filename = name.mid(7);
            file.subfolder = u"videos"_qs;
        }
        score.candidate.files.append(file);
        // Matches are copied after size and subfolder are set, so they equal the candidate's own
        // entry. Ids depend only on the position: two folders with four matches each both match m0
        // to m3, which makes them rivals for the same assets.
        if (n < spec.matched) {
            AssetDescriptor asset;
            asset.id = u"m%1"_qs.arg(n);
            score.matched.append({file, asset, ExportVariant::original});
        }
    }
    return score;
}

// Gives f0.jpg, f1.jpg and so on. Another stem gives a folder of equal length and sizes whose
// names differ.
QStringList names(int count, const QString& stem = u"f"_qs)
{
    QStringList list;
    for (int n = 0; n < count; ++n)
        list << u"%1%2.jpg"_qs.arg(stem).arg(n);
    return list;
}

// The folders the scores name, for the unrecognized folders.
QList<ScannedCollectionDirectory> directoriesFor(const QList<Planner::Score>& scores)
{
    QStringList lines{u"Albums"_qs};
    for (const Planner::Score& score : scores) {
        // Drops the 12 characters of "Collections/" and the last slash: "Collections/Albums/Rome/"
        // becomes "Albums/Rome: x.jpg". Two targets may name one folder, so a line already present
        // is not added again.
        const QString line = score.candidate.folderPath.mid(12).chopped(1) + u": x.jpg"_qs;
        if (!lines.contains(line))
            lines << line;
    }
    return directoriesOf(lines);
}

struct PlanCase {
    const char* name;
    QList<ScoreSpec> scores;
    // "target folder" per adoption, in order.
    QStringList adopted;
    // Folders with files that no collection took, without the common prefix.
    QStringList unrecognized;
};

class PlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, AdoptsOneFolderPerCollectionByEvidence)
{
    const PlanCase& row = GetParam();
    QList<Planner::Score> scores;
    for (const ScoreSpec& spec : row.scores)
        scores.append(scoreOf(spec));
    // No stored placements are passed, so a folder can leave the unrecognized list only by being
    // adopted.
    const Planner::Plan plan = Planner::plan(scores, directoriesFor(scores), {}, true);
    QStringList adopted;
    // Keeps the plan's order, which is tested as well. The 19 characters cut here are
    // "Collections/Albums/", and chopped removes the final slash, leaving "r Rome".
    for (const Planner::Adoption& adoption : plan.adoptions)
        adopted << adoption.placement.collectionLocalIdentifier.value_or(QString()) + u' '
                       + adoption.folderPath.mid(19).chopped(1);
    EXPECT_EQ(adopted, row.adopted);
    QStringList unrecognized;
    for (const QString& path : plan.unrecognizedFolders)
        unrecognized << path.mid(19).chopped(1);
    EXPECT_EQ(unrecognized, row.unrecognized);
}

const Target rome = Target::album(u"r"_qs);
const Target rome2 = Target::album(u"r2"_qs);

// Four of ten is below half, so Rome is adopted only as the sole choice; a second folder for the
// same album ends that exemption, and 4/10 and 3/10 both fail. Stronger shares go first: 8/8
// before 8/10, and 2/2 before the saved 1/20. When two albums fit two folders equally well, the
// resolver's choices decide, but only if the folders hold the same names with known sizes. With
// names f and g, or with a missing size, nothing is adopted and both folders are reported.
INSTANTIATE_TEST_SUITE_P(
    , PlanTest,
    testing::Values(
        PlanCase{"TheSoleResolverChoiceIsExempt", {{rome, u"Rome"_qs, names(10), 4, false, true}}, {u"r Rome"_qs}, {}},
        PlanCase{"ASecondFolderRaisesTheTargetCount",
                 {{rome, u"Rome"_qs, names(10), 4, false, true}, {rome, u"Rome_2"_qs, names(10), 3}},
                 {},
                 {u"Rome"_qs, u"Rome_2"_qs}},
        PlanCase{"EightOfEightBeforeEightOfTen",
                 {{rome, u"B"_qs, names(10), 8}, {rome2, u"A"_qs, names(8), 8}},
                 {u"r2 A"_qs, u"r B"_qs},
                 {}},
        PlanCase{"EqualDuplicatesGoToTheResolversChoices",
                 {{rome, u"Rome"_qs, names(4), 4, false, true}, {rome, u"Rome_2"_qs, names(4), 4},
                  {rome2, u"Rome"_qs, names(4), 4}, {rome2, u"Rome_2"_qs, names(4), 4, false, true}},
                 {u"r Rome"_qs, u"r2 Rome_2"_qs},
                 {}},
        PlanCase{"DifferentDuplicatesAdoptNothing",
                 {{rome, u"Rome"_qs, names(4), 4, false, true}, {rome, u"Rome_2"_qs, names(4, u"g"_qs), 4},
                  {rome2, u"Rome"_qs, names(4), 4}, {rome2, u"Rome_2"_qs, names(4, u"g"_qs), 4, false, true}},
                 {},
                 {u"Rome"_qs, u"Rome_2"_qs}},
        PlanCase{"ASizelessFileInATieAdoptsNothing",
                 {{rome, u"Rome"_qs, {u"a.jpg?"_qs}, 1, false, true}, {rome, u"Rome_2"_qs, {u"a.jpg?"_qs}, 1},
                  {rome2, u"Rome"_qs, {u"a.jpg?"_qs}, 1}, {rome2, u"Rome_2"_qs, {u"a.jpg?"_qs}, 1, false, true}},
                 {},
                 {u"Rome"_qs, u"Rome_2"_qs}},
        PlanCase{"ASavedPlacementWithOneOfTwenty",
                 {{rome, u"Old"_qs, names(20), 1, true, true}, {rome2, u"Rome"_qs, names(2), 2}},
                 {u"r2 Rome"_qs, u"r Old"_qs},
                 {}},
        PlanCase{"NoMatchNoClaim", {{rome, u"Rome"_qs, names(3), 0, false, true}}, {}, {u"Rome"_qs}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

TEST(Claims, HalfOfTheConsideredFilesIsEnough)
{
    // The target has two folders and the score is neither saved nor a choice, so the share alone
    // decides: 5 of 10 is exactly half and passes, 4 of 9 is below it.
    const Planner::TargetCounts targets{{rome, 2}};
    const Planner::FolderCounts folders{{u"Collections/Albums/Rome/"_qs, 1}};
    const auto fiveOfTen = Planner::claim(scoreOf({rome, u"Rome"_qs, names(10), 5}), targets, folders);
    ASSERT_TRUE(fiveOfTen);
    EXPECT_EQ(fiveOfTen->matched, 5);
    EXPECT_EQ(fiveOfTen->considered, 10);
    EXPECT_FALSE(Planner::claim(scoreOf({rome, u"Rome"_qs, names(9), 4}), targets, folders));
}

TEST(Claims, StillsInTheVideosFolderAreNotConsidered)
{
    // Two JPEGs and two movies count; the three stills under videos do not. The two matches are
    // thus 2 of 4 and reach half, while 2 of 7 would give no claim at all.
    const QStringList files{u"a.jpg"_qs, u"b.jpg"_qs, u"videos/c.mov"_qs, u"videos/d.mov"_qs, u"videos/e.jpg"_qs,
                            u"videos/f.jpg"_qs, u"videos/g.heic"_qs};
    const auto claim = Planner::claim(scoreOf({rome, u"Rome"_qs, files, 2}), {}, {});
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->considered, 4);
}

TEST(UnrecognizedFolders, AVideosFolderCountsAsItsParentOnce)
{
    // A file directly in Albums names no album and is not reported. "Albums/videos" is an album
    // folder of that name and stays whole, whereas "Favorites/videos" is the attached folder and
    // is reported as Favorites. An empty folder is left out.
    const QList<ScannedCollectionDirectory> directories = directoriesOf(
        {u"Albums: top.jpg"_qs, u"Albums/Rome: a.jpg"_qs, u"Albums/Rome/videos: v.mov"_qs, u"Albums/videos: w.mov"_qs,
         u"Favorites/videos: x.mov"_qs, u"Albums/Adopted: b.jpg"_qs, u"Albums/Adopted/videos: y.mov"_qs,
         u"Albums/Saved/videos: z.mov"_qs, u"Albums/Empty"_qs});
    // A stored placement covers its folder without an adoption, here even though only its videos
    // folder has a file.
    const QList<ExportPlacement> stored{
        {ExportPlacement::Kind::album, u"s"_qs, u"S"_qs, u"s"_qs, u"Collections/Albums/Saved/"_qs, Date(1)}};
    EXPECT_EQ(Planner::unrecognizedFolders(directories, {u"Collections/Albums/Adopted/"_qs}, stored, true),
              (QStringList{u"Collections/Albums/Rome/"_qs, u"Collections/Albums/videos/"_qs,
                           u"Collections/Favorites/"_qs}));
}

TEST(Records, TheFirstFileOfAnAssetAndVariantWins)
{
    Planner::Score score = scoreOf({rome, u"Rome"_qs, {u"a.jpg"_qs, u"b.jpg"_qs, u"videos/c.mov"_qs}, 3});
    // Now a.jpg and b.jpg both stand for m0 as the original, so three matches give two records and
    // a.jpg, the first, is kept.
    score.matched[1].asset.id = u"m0"_qs;
    score.matched[2].variant = ExportVariant::originalPairedVideo;
    // The date passed here ends up in the records, not the files' own modification date, which
    // scoreOf sets to Date(0).
    const CollectionImportBatch batch
        = Planner::records({score.candidate.placement, score.candidate.folderPath, score.matched}, Date(77));
    EXPECT_EQ(batch.placement.id, score.candidate.placement.id);
    ASSERT_EQ(batch.records.size(), 2);
    const ExportVariantRecord first = batch.records[u"m0"_qs][ExportVariant::original];
    EXPECT_EQ(first, (ExportVariantRecord{u"a.jpg"_qs, ExportStatus::done, Date(77), {}, {}, {}}));
    // The subfolder is stored beside the bare file name, so the record does not hold
    // "videos/c.mov" as its name.
    EXPECT_EQ(batch.records[u"m2"_qs][ExportVariant::originalPairedVideo],
              (ExportVariantRecord{u"c.mov"_qs, ExportStatus::done, Date(77), {}, u"videos"_qs, {}}));
}

} // namespace
} // namespace lv::test
