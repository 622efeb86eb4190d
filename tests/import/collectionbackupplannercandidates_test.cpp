/*
 * Checks which scanned backup folders CollectionBackupPlanner offers to each collection, and how
 * it reads a folder name that ends in a number. A table row gives folders as short text lines, a
 * descriptor tree and stored placements; directoriesOf() turns the lines into scanned directories,
 * candidates() matches them, and described() flattens the result into strings. Whole lists are
 * compared, so the order of the candidates and the absence of any others are checked too. A second
 * table feeds single names to matchFolderName() against one fixed title.
 */
#include "import/collectionbackupplanner.h"

#include "collectionfixtures.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Candidate = CollectionBackupPlanner::Candidate;

// "target folder saved|new choice|other: files"
QStringList described(const QList<Candidate>& candidates)
{
    QStringList lines;
    for (const Candidate& candidate : candidates) {
        QStringList files;
        // A file in a subfolder is written with it, so a.mov in videos becomes "videos/a.mov". The
        // optional is tested first because it may only be dereferenced when it holds a value.
        for (const BackupScanner::ScannedFile& file : candidate.files)
            files << (file.subfolder ? *file.subfolder + u'/' : QString()) + file.filename;
        // The multi-argument arg() replaces its markers in one pass, so a percent sign in a folder
        // or file name is not taken for a further marker. The first part is the target's sort key,
        // such as 1r for the album r.
        lines << u"%1 %2 %3 %4: %5"_qs.arg(candidate.target.sortKey(), candidate.folderPath,
                                            candidate.isSaved ? u"saved"_qs : u"new"_qs,
                                            candidate.isResolverChoice ? u"choice"_qs : u"other"_qs,
                                            files.join(u' '));
        // Checked here because the placement's path is not part of the text. A failure is
        // reported, but the remaining candidates are still described.
        EXPECT_EQ(candidate.placement.relativePath.isEmpty(), false);
    }
    return lines;
}

// Builds a placement that the planner is to find as already stored. `collection` is nullopt for
// favorites, which belong to no album, and the rows end `relativePath` with a slash.
ExportPlacement saved(ExportPlacement::Kind kind, const QString& id, const std::optional<QString>& collection,
                      const QString& relativePath)
{
    return {kind, id, u"Saved"_qs, collection, relativePath, Date(50)};
}

// One row of the candidate table. `directories` uses the text form read by directoryOf(),
// `caseSensitive` tells the planner whether names differing only in case are different folders,
// and an empty `expected` means that nothing may be offered.
struct CandidateCase {
    const char* name;
    QStringList directories;
    QList<PhotoCollectionDescriptor> tree;
    QList<ExportPlacement> stored;
    bool caseSensitive;
    QStringList expected;
};

class CandidateSearchTest : public testing::TestWithParam<CandidateCase> {};

TEST_P(CandidateSearchTest, OffersEachCollectionTheFoldersThatMayHoldIt)
{
    const CandidateCase& row = GetParam();
    EXPECT_EQ(described(CollectionBackupPlanner::candidates(directoriesOf(row.directories), row.tree, row.stored,
                                                           row.caseSensitive, fixedResolver())),
              row.expected);
}

// An exact name is the resolver's choice and a numbered one is offered beside it: for Rome, Rome_2
// counts, but Rome_02, Rome_1 and Rome copy do not. Rome_2 goes to the album with that very title
// if there is one. On a folding volume Rome and rome cannot be told apart, so neither is offered,
// nor is the album x below them. A stored placement decides alone: New Name gets only the folder
// Old Name it was saved in, and a folder saved for one album is not offered to another of the same
// title.
INSTANTIATE_TEST_SUITE_P(
    , CandidateSearchTest,
    testing::Values(
        CandidateCase{"NumberedAndExactNamesOnly",
                      {u"Albums"_qs, u"Albums/Rome: a.jpg"_qs, u"Albums/Rome_2: b.jpg"_qs, u"Albums/Rome_02: c.jpg"_qs,
                       u"Albums/Rome_1: d.jpg"_qs, u"Albums/Rome copy: e.jpg"_qs},
                      {album(u"r"_qs, u"Rome"_qs)},
                      {},
                      true,
                      {u"1r Collections/Albums/Rome/ new choice: a.jpg"_qs,
                       u"1r Collections/Albums/Rome_2/ new other: b.jpg"_qs}},
        CandidateCase{"ANumberedNameOfAnotherAlbum",
                      {u"Albums"_qs, u"Albums/Rome: a.jpg"_qs, u"Albums/Rome_2: b.jpg"_qs},
                      {album(u"r1"_qs, u"Rome"_qs), album(u"r2"_qs, u"Rome_2"_qs)},
                      {},
                      true,
                      {u"1r1 Collections/Albums/Rome/ new choice: a.jpg"_qs,
                       u"1r2 Collections/Albums/Rome_2/ new choice: b.jpg"_qs}},
        CandidateCase{"FoldersDifferingInCaseOnAFoldingVolume",
                      {u"Albums"_qs, u"Albums/Rome: a.jpg"_qs, u"Albums/rome: b.jpg"_qs, u"Albums/rome/x: c.jpg"_qs},
                      {album(u"r"_qs, u"Rome"_qs), album(u"x"_qs, u"x"_qs, {u"Rome"_qs})},
                      {},
                      false,
                      {}},
        CandidateCase{"OtherCaseOnAFoldingVolume",
                      {u"Albums"_qs, u"Albums/ROME: a.jpg"_qs},
                      {album(u"r"_qs, u"Rome"_qs)},
                      {},
                      false,
                      {u"1r Collections/Albums/ROME/ new choice: a.jpg"_qs}},
        CandidateCase{"OtherCaseOnASensitiveVolume",
                      {u"Albums"_qs, u"Albums/ROME: a.jpg"_qs},
                      {album(u"r"_qs, u"Rome"_qs)},
                      {},
                      true,
                      {}},
        CandidateCase{"SavedUnderAnOldName",
                      {u"Albums"_qs, u"Albums/New Name: a.jpg"_qs, u"Albums/Old Name: b.jpg"_qs},
                      {album(u"n"_qs, u"New Name"_qs)},
                      {saved(ExportPlacement::Kind::album, u"collections:album:old"_qs, u"n"_qs,
                             u"Collections/Albums/Old Name/"_qs)},
                      true,
                      {u"1n Collections/Albums/Old Name/ saved choice: b.jpg"_qs}},
        CandidateCase{"AFolderAnotherAlbumSaved",
                      {u"Albums"_qs, u"Albums/Rome: a.jpg"_qs},
                      {album(u"a"_qs, u"Rome"_qs), album(u"b"_qs, u"Rome"_qs)},
                      {saved(ExportPlacement::Kind::album, u"collections:album:a"_qs, u"a"_qs,
                             u"Collections/Albums/Rome/"_qs)},
                      true,
                      {u"1a Collections/Albums/Rome/ saved choice: a.jpg"_qs}},
        CandidateCase{"OnlyAVideosFolder",
                      {u"Albums"_qs, u"Albums/Rome"_qs, u"Albums/Rome/videos: a.mov b.mov"_qs},
                      {album(u"r"_qs, u"Rome"_qs)},
                      {},
                      true,
                      {u"1r Collections/Albums/Rome/ new choice: videos/a.mov videos/b.mov"_qs}},
        CandidateCase{"AnAlbumInsideALibraryFolder",
                      {u"Albums"_qs, u"Albums/Rome: a.jpg"_qs, u"Albums/Trips: t.jpg"_qs,
                       u"Albums/Trips/Rome: b.jpg"_qs},
                      {folder(u"Trips"_qs, {album(u"r"_qs, u"Rome"_qs, {u"Trips"_qs})})},
                      {},
                      true,
                      {u"1r Collections/Albums/Trips/Rome/ new choice: b.jpg"_qs}},
        CandidateCase{"FavoritesRoot", {u"Favorites: f.jpg"_qs}, {}, {}, true,
                      {u"0 Collections/Favorites/ new choice: f.jpg"_qs}},
        CandidateCase{"FavoritesSavedElsewhere",
                      {u"Favorites: f.jpg"_qs, u"Favorites/Old: g.jpg"_qs},
                      {},
                      {saved(ExportPlacement::Kind::favorites, u"collections:favorites"_qs, std::nullopt,
                             u"Collections/Favorites/Old/"_qs)},
                      true,
                      {u"0 Collections/Favorites/Old/ saved choice: g.jpg"_qs}},
        CandidateCase{"AnAlbumWithoutLocalIdentifier",
                      {u"Albums"_qs, u"Albums/Rome: a.jpg"_qs},
                      {{u"album-x"_qs, std::nullopt, u"Rome"_qs, PhotoCollectionDescriptor::Kind::album, {}, {}}},
                      {},
                      true,
                      {}},
        CandidateCase{"ASharedAlbum",
                      {u"Shared Albums"_qs, u"Shared Albums/Family: a.jpg"_qs},
                      {sharedAlbum(u"s"_qs, u"Family"_qs)},
                      {},
                      true,
                      {u"2s Collections/Shared Albums/Family/ new choice: a.jpg"_qs}}),
    [](const testing::TestParamInfo<CandidateCase>& info) { return info.param.name; });

struct NameCase {
    QString name;
    CollectionBackupPlanner::FolderNameMatch expected;
};

class FolderNameMatchTest : public testing::TestWithParam<NameCase> {};

TEST_P(FolderNameMatchTest, ExactOrNumberedFromTwoWithoutLeadingZero)
{
    // The title and the names are all lower case, so this table says nothing about case; the
    // folding-volume rows above cover that.
    EXPECT_EQ(CollectionBackupPlanner::matchFolderName(GetParam().name, u"rome"_qs), GetParam().expected);
}

using Match = CollectionBackupPlanner::FolderNameMatch;
constexpr auto kUnrelated = Match::Kind::unrelated;

INSTANTIATE_TEST_SUITE_P(, FolderNameMatchTest,
                         testing::Values(NameCase{u"rome"_qs, {Match::Kind::exact}},
                                         NameCase{u"rome_2"_qs, {Match::Kind::numbered, 2}},
                                         NameCase{u"rome_10"_qs, {Match::Kind::numbered, 10}},
                                         NameCase{u"rome_1"_qs, {kUnrelated}}, NameCase{u"rome_02"_qs, {kUnrelated}},
                                         NameCase{u"rome_"_qs, {kUnrelated}}, NameCase{u"rome_2a"_qs, {kUnrelated}},
                                         NameCase{u"rome_\u0662"_qs, {kUnrelated}},
                                         NameCase{u"rome-2"_qs, {kUnrelated}}, NameCase{u"rome 2"_qs, {kUnrelated}},
                                         NameCase{u"rome_99999999999999999999"_qs, {kUnrelated}}));

} // namespace
} // namespace lv::test
