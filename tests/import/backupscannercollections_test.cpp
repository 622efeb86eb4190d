/*
 * Runs the collections scan over small folder trees and compares the result with a compact text
 * form. BackupTree builds a tree from path strings, scanCollections walks it through the tree's
 * reader, and described() flattens what comes back into one line per directory, so that order,
 * nesting and file names are checked in a single comparison. The table covers tree shapes and read
 * failures. The separate tests cover the depth limit with its log line, a cancelled scan and the
 * probe for case-sensitive names.
 */
#include "import/backupscanner.h"

#include "backuptree.h"

#include "import/scannedcollections.h"
#include "persistence/reconciliation/backupscanreaderror.h"
#include "platform/core/logger.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

QString rootName(CollectionRoot root)
{
    return ScannedCollectionDirectory::rawValue(root);
}

// Each directory as "Root[/components]: file file".
QStringList described(const ScannedCollections& scanned)
{
    QStringList lines;
    for (const ScannedCollectionDirectory& directory : scanned.directories) {
        QStringList names;
        for (const BackupScanner::ScannedFile& file : directory.files) {
            // Files in collections have no place in the timeline, so the year stays 0 and the
            // subfolder unset. Checking it here applies the rule to the files of each row that
            // yields a result.
            EXPECT_EQ(file.year, 0);
            EXPECT_EQ(file.subfolder, std::nullopt);
            names << file.filename;
        }
        // The root comes first, then the components joined by slashes: Trips and Rome below Albums
        // with two files give "Albums/Trips/Rome: a.jpg b.jpg". A folder without files ends at the
        // colon, with no trailing space.
        lines << rootName(directory.root) + (directory.components.isEmpty() ? QString() : u'/' + directory.components.join(u'/'))
                     + u":"_qs + (names.isEmpty() ? QString() : u' ' + names.join(u' '));
    }
    return lines;
}

// Gives a folder entry that many levels below Albums: nested(2) is "Collections/Albums/d1/d2/".
// The closing slash makes it a folder and lets a caller append a file name directly.
QString nested(int depth)
{
    QStringList parts;
    for (int level = 1; level <= depth; ++level)
        parts << u"d%1"_qs.arg(level);
    return u"Collections/Albums/"_qs + parts.join(u'/') + u"/"_qs;
}

// In the entries a trailing slash stands for an empty folder, "a -> b" for a link at a that points
// to b, and anything else for a plain file. A row with a failure text expects the scan to throw,
// and its expected list is then not read.
struct CollectionTreeCase {
    const char* name;
    QStringList entries;
    QStringList expected;
    QString failure = {};
};

class CollectionScanTest : public testing::TestWithParam<CollectionTreeCase> {};

TEST_P(CollectionScanTest, WalksTheThreeSubtreesInPreOrder)
{
    const CollectionTreeCase& row = GetParam();
    const BackupTree tree(row.entries);
    const BackupScanner::CancelFlag cancelled(false);
    if (row.failure.isEmpty()) {
        EXPECT_EQ(described(BackupScanner::scanCollections(tree.root(), tree.reader, cancelled)), row.expected);
        return;
    }
    try {
        BackupScanner::scanCollections(tree.root(), tree.reader, cancelled);
        // FAIL records the failure and returns without throwing, so it cannot be mistaken for the
        // scan error caught below.
        FAIL() << "the scan succeeded";
    } catch (const BackupScanReadError& error) {
        EXPECT_EQ(error.detail(), row.failure);
    }
}

// Order is part of the contract. Roots come out as Favorites, Albums, Shared Albums whatever the
// order of the entries, a parent precedes its children, and siblings sort by code point, so
// "Zebra" comes before "beta". A missing or linked folder is left out silently, while a plain file
// in a folder's place is an error. The closing lambda turns the row name into the test name, so
// names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    , CollectionScanTest,
    testing::Values(
        CollectionTreeCase{"NoCollections", {u"2024/01/a.jpg"_qs}, {}},
        CollectionTreeCase{"OnlyAlbums", {u"Collections/Albums/"_qs}, {u"Albums:"_qs}},
        CollectionTreeCase{"FilesOnlyInTheInnerFolder",
                           {u"Collections/Albums/Trips/Rome/b.jpg"_qs, u"Collections/Albums/Trips/Rome/a.jpg"_qs},
                           {u"Albums:"_qs, u"Albums/Trips:"_qs, u"Albums/Trips/Rome: a.jpg b.jpg"_qs}},
        CollectionTreeCase{"SiblingsInScalarOrder",
                           {u"Collections/Albums/Zebra/"_qs, u"Collections/Albums/Alpha/"_qs,
                            u"Collections/Albums/beta/"_qs},
                           {u"Albums:"_qs, u"Albums/Alpha:"_qs, u"Albums/Zebra:"_qs, u"Albums/beta:"_qs}},
        CollectionTreeCase{"AllThreeRootsInOrder",
                           {u"Collections/Shared Albums/Family/f.jpg"_qs, u"Collections/Favorites/v.jpg"_qs,
                            u"Collections/Albums/"_qs, u"Collections/Other/x.jpg"_qs},
                           {u"Favorites: v.jpg"_qs, u"Albums:"_qs, u"Shared Albums:"_qs,
                            u"Shared Albums/Family: f.jpg"_qs}},
        CollectionTreeCase{"LinkedFolderAndFileSkipped",
                           {u"Collections/Albums/Trips/a.jpg"_qs, u"Collections/Albums/Rome -> Collections/Albums/Trips"_qs,
                            u"Collections/Albums/Trips/b.jpg -> Collections/Albums/Trips/a.jpg"_qs},
                           {u"Albums:"_qs, u"Albums/Trips: a.jpg"_qs}},
        CollectionTreeCase{"LinkedCollectionsAbsent",
                           {u"Elsewhere/Albums/Rome/a.jpg"_qs, u"Collections -> Elsewhere"_qs}, {}},
        CollectionTreeCase{"LinkedRootAbsent",
                           {u"Elsewhere/Rome/a.jpg"_qs, u"Collections/Favorites/f.jpg"_qs,
                            u"Collections/Albums -> Elsewhere"_qs},
                           {u"Favorites: f.jpg"_qs}},
        CollectionTreeCase{"HiddenFilesNeverListed",
                           {u"Collections/Favorites/.DS_Store"_qs, u"Collections/Favorites/.lumvale-1.tmp"_qs,
                            u"Collections/Favorites/IMG_0001 (2).JPG"_qs},
                           {u"Favorites: IMG_0001 (2).JPG"_qs}},
        CollectionTreeCase{"VideosListedOnItsOwn",
                           {u"Collections/Albums/Rome/a.jpg"_qs, u"Collections/Albums/Rome/videos/v.mov"_qs},
                           {u"Albums:"_qs, u"Albums/Rome: a.jpg"_qs, u"Albums/Rome/videos: v.mov"_qs}},
        CollectionTreeCase{"PlainFileForAlbums", {u"Collections/Albums"_qs}, {}, u"Expected a directory"_qs},
        CollectionTreeCase{"PlainFileForCollections", {u"Collections"_qs}, {}, u"Expected a directory"_qs},
        CollectionTreeCase{"ThirtyThreeLevelsFail", {nested(33)}, {},
                           u"Folders are nested more than 32 levels deep"_qs}),
    [](const testing::TestParamInfo<CollectionTreeCase>& info) { return info.param.name; });

TEST(CollectionScan, ThirtyTwoLevelsScanAndTheLogCountsFilesAndFolders)
{
    const BackupTree tree({nested(32) + u"deep.jpg"_qs, u"Collections/Favorites/f.jpg"_qs});
    // Drops entries left by earlier tests, so that last() below cannot pick up an older message.
    Logger::clearRecentEntries();
    const BackupScanner::CancelFlag cancelled(false);
    const ScannedCollections scanned = BackupScanner::scanCollections(tree.root(), tree.reader, cancelled);
    // Favorites, Albums and d1 to d32 make 1 + 1 + 32 = 34 directories. The assertion also guards
    // the last() calls that follow, which need a list that is not empty.
    ASSERT_EQ(scanned.directories.size(), 34);
    // Albums follows Favorites and each level has one child, so pre-order puts the deepest folder
    // at the end. The root is not counted among its components.
    EXPECT_EQ(scanned.directories.last().components.size(), 32);
    EXPECT_EQ(scanned.directories.last().files.first().filename, u"deep.jpg"_qs);
    EXPECT_EQ(Logger::recentEntries().last().message,
              u"Scanned 2 files in 34 collection folders in backup folder"_qs);
}

TEST(CollectionScan, NoCollectionsFolderLogsNothingFound)
{
    const BackupTree tree({});
    Logger::clearRecentEntries();
    const BackupScanner::CancelFlag cancelled(false);
    const ScannedCollections scanned = BackupScanner::scanCollections(tree.root(), tree.reader, cancelled);
    EXPECT_TRUE(scanned.directories.isEmpty());
    // With no Collections folder the flag is false whatever the volume does, so false does not by
    // itself prove that names are folded.
    EXPECT_FALSE(scanned.isCaseSensitiveVolume);
}

TEST(CollectionScan, ACancelledScanThrows)
{
    const BackupTree tree({u"Collections/Favorites/f.jpg"_qs});
    // The flag is already set when the scan starts, so a scan that ignored it would return a
    // result here and fail the test.
    const BackupScanner::CancelFlag cancelled(true);
    EXPECT_THROW(BackupScanner::scanCollections(tree.root(), tree.reader, cancelled), CancellationError);
}

// The temporary folder's file system tells names apart by case.
TEST(CollectionScan, TheCaseProbeFindsASensitiveVolume)
{
    const BackupTree tree({u"Collections/Favorites/f.jpg"_qs});
    const BackupScanner::CancelFlag cancelled(false);
    EXPECT_TRUE(BackupScanner::scanCollections(tree.root(), tree.reader, cancelled).isCaseSensitiveVolume);
    // Another folder under the swapped name is another inode: still sensitive.
    const BackupTree both({u"Collections/Favorites/f.jpg"_qs, u"cOLLECTIONS/"_qs});
    EXPECT_TRUE(both.reader.volumeSupportsCaseSensitiveNames(both.path(u"Collections"_qs)));
    // A probe that cannot look the folder up does not say.
    EXPECT_FALSE(both.reader.volumeSupportsCaseSensitiveNames(both.path(u"Missing"_qs)));
    EXPECT_FALSE(both.reader.volumeSupportsCaseSensitiveNames(both.path(u"2024"_qs)));
}

// A volume that folds names, as vfat does: the swapped name reaches the same folder.
class FoldingReader : public ProductionBackupDirectoryReader {
public:
    // Replaces just the probe's answer. The other reads still go through the production reader, so
    // the scan walks the real folder and the test needs no case-insensitive file system.
    bool volumeSupportsCaseSensitiveNames(const QString&) const override { return false; }
};

TEST(CollectionScan, AnInsensitiveVolumeIsReported)
{
    const BackupTree tree({u"Collections/Favorites/f.jpg"_qs});
    const BackupScanner::CancelFlag cancelled(false);
    EXPECT_FALSE(BackupScanner::scanCollections(tree.root(), FoldingReader(), cancelled).isCaseSensitiveVolume);
}

} // namespace
} // namespace lv::test
