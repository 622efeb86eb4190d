/*
 * Builds small backup trees on disk and checks which files the timeline scan lists, in which
 * order, and when it gives up. The tables cover folder rules and the splitting of file names;
 * single tests cover dates and sizes, a failed listing, cancellation and the not-found check. Two
 * kinds of refusal are kept apart: entries that do not belong to the layout are passed over, while
 * a folder that should be readable and is not ends the scan with an exception.
 */
#include "import/backupscanner.h"

#include "backuptree.h"

#include "persistence/reconciliation/backupscanreaderror.h"
#include "persistence/reconciliation/productionbackupdirectoryreader.h"
#include "platform/core/logger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::test {
namespace {

using ScannedFile = BackupScanner::ScannedFile;

struct TreeCase {
    const char* name;
    // Created in list order. A link does not create its parent folder, so an entry that does must
    // come before it, as 2023/01/a.jpg does before a link inside 2023/01.
    QStringList entries;
    // Compared as a list, so the scan's order counts and not just its contents.
    QStringList expected;
    // The detail of the scan's failure, when it fails.
    QString failure = {};
};

// Each record as "year/month[/videos]/name".
QStringList scanned(const BackupTree& tree)
{
    const BackupScanner::CancelFlag cancelled(false);
    QStringList listed;
    for (const ScannedFile& file : BackupScanner::scanTimeline(tree.root(), tree.reader, cancelled)) {
        // Pads the month to two digits, so month 1 gives "01" and the line reads like the path the
        // entry was built from.
        listed << u"%1/%2%3/%4"_qs.arg(file.year).arg(file.month, 2, 10, QLatin1Char('0'))
                      .arg(file.subfolder ? u'/' + *file.subfolder : QString(), file.filename);
    }
    return listed;
}

class TimelineScanTest : public testing::TestWithParam<TreeCase> {};

TEST_P(TimelineScanTest, WalksOnlyYearAndMonthFoldersAndTheirVideos)
{
    const TreeCase& row = GetParam();
    const BackupTree tree(row.entries);
    if (row.failure.isEmpty()) {
        EXPECT_EQ(scanned(tree), row.expected);
        return;
    }
    // A scan that returns normally reaches FAIL, and an exception of another type is not caught
    // here, so both fail the test.
    try {
        scanned(tree);
        FAIL() << "the scan succeeded";
    } catch (const BackupScanReadError& error) {
        EXPECT_EQ(error.detail(), row.failure);
        // The failing path must lie within this tree; its exact value is left to the test with the
        // failing reader.
        EXPECT_TRUE(error.scanPath().startsWith(tree.root()));
        EXPECT_EQ(error.description(), u"Could not read backup path "_qs + error.scanPath() + u": "_qs + row.failure);
    }
}

// Years run from 1900 to 2100 inclusive. Names must be plain digits: "+202" and "+5" are refused
// although a number parser may take a sign, and "5" is refused because a month has two digits. The
// entry 2024/07 has no trailing slash, so it is a file in the place of a month folder and is
// skipped. The name "videos" is stricter: a plain file or a link there is an error, where links
// elsewhere are passed over.
INSTANTIATE_TEST_SUITE_P(
    , TimelineScanTest,
    testing::Values(
        TreeCase{"EmptyRoot", {}, {}},
        TreeCase{"OnlyTheYearFolderIsWalked",
                 {u"2023/01/a.jpg"_qs, u"Collections/Favorites/b.jpg"_qs, u"2023-backup/01/c.jpg"_qs,
                  u".Trash/2023/01/d.jpg"_qs},
                 {u"2023/01/a.jpg"_qs}},
        TreeCase{"YearBounds",
                 {u"1899/01/a.jpg"_qs, u"1900/01/b.jpg"_qs, u"2100/01/c.jpg"_qs, u"2101/01/d.jpg"_qs,
                  u"+202/01/e.jpg"_qs},
                 {u"1900/01/b.jpg"_qs, u"2100/01/c.jpg"_qs}},
        TreeCase{"MonthNames",
                 {u"2023/07/a.jpg"_qs, u"2023/12/b.jpg"_qs, u"2023/13/c.jpg"_qs, u"2023/5/d.jpg"_qs,
                  u"2023/+5/e.jpg"_qs, u"2023/00/f.jpg"_qs, u"2024/07"_qs},
                 {u"2023/07/a.jpg"_qs, u"2023/12/b.jpg"_qs}},
        TreeCase{"LinkedMonthFolderSkipped",
                 {u"2023/01/a.jpg"_qs, u"2023/02 -> 2023/01"_qs, u"2024 -> 2023"_qs},
                 {u"2023/01/a.jpg"_qs}},
        TreeCase{"HiddenAndLinkedFilesAndFoldersSkipped",
                 {u"2023/01/.lumvale-1234.tmp"_qs, u"2023/01/a.jpg"_qs, u"2023/01/link.jpg -> 2023/01/a.jpg"_qs,
                  u"2023/01/inner/b.jpg"_qs},
                 {u"2023/01/a.jpg"_qs}},
        TreeCase{"VideosFolderScannedAfterItsMonth",
                 {u"2023/01/videos/v.mov"_qs, u"2023/01/videos/inner/w.mov"_qs, u"2023/01/z.jpg"_qs},
                 {u"2023/01/z.jpg"_qs, u"2023/01/videos/v.mov"_qs}},
        TreeCase{"PlainFileNamedVideos", {u"2023/01/videos"_qs}, {}, u"Expected a directory"_qs},
        TreeCase{"LinkNamedVideos", {u"2023/02/"_qs, u"2023/01/a.jpg"_qs, u"2023/01/videos -> 2023/02"_qs}, {},
                 u"Expected a directory"_qs}),
    [](const testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

struct NameCase {
    const char* name;
    QString filename;
    // The name without its collision suffix but with its extension, whose case is kept; only
    // fileExtension is lowered.
    QString baseFilename;
    bool hasCollisionSuffix;
    QString fileExtension;
};

class ScannedNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ScannedNameTest, SplitsTheCollisionSuffixAndLowerCasesTheExtension)
{
    const NameCase& row = GetParam();
    // Nothing is created at this path: the expected fields come from the name alone.
    const ScannedFile file = BackupScanner::scannedFile(u"/b/2023/01/"_qs + row.filename, 2023, 1, std::nullopt, {});
    EXPECT_EQ(file.filename, row.filename);
    EXPECT_EQ(file.baseFilename, row.baseFilename);
    EXPECT_EQ(file.hasCollisionSuffix, row.hasCollisionSuffix);
    EXPECT_EQ(file.fileExtension, row.fileExtension);
}

// A suffix counts only with a blank before the bracket and directly before the extension or the
// end. "Holiday (2023) (2).mov" loses just " (2)", since the year in brackets is part of the name.
INSTANTIATE_TEST_SUITE_P(
    , ScannedNameTest,
    testing::Values(NameCase{"Suffix", u"IMG_0001 (1).JPG"_qs, u"IMG_0001.JPG"_qs, true, u"jpg"_qs},
                    NameCase{"NoBlank", u"IMG_0001(1).JPG"_qs, u"IMG_0001(1).JPG"_qs, false, u"jpg"_qs},
                    NameCase{"OnlyTheLastSuffix", u"Holiday (2023) (2).mov"_qs, u"Holiday (2023).mov"_qs, true,
                             u"mov"_qs},
                    NameCase{"NoExtension", u"NOTES (3)"_qs, u"NOTES"_qs, true, QString()},
                    NameCase{"ExtensionCaseKept", u"IMG_0001.HEIC"_qs, u"IMG_0001.HEIC"_qs, false, u"heic"_qs},
                    NameCase{"NotAtTheEnd", u"IMG (1)_orig.HEIC"_qs, u"IMG (1)_orig.HEIC"_qs, false, u"heic"_qs}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(TimelineScan, RecordsDateWithNanosecondsAndSizeOfEachFile)
{
    const BackupTree tree({u"2023/01/a.jpg"_qs});
    // The first entry is the access time and the second the modification time. A fraction of a
    // second is set so that a scan cutting the date to whole seconds would show.
    const struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(tree.path(u"2023/01/a.jpg"_qs)).constData(), times, 0), 0);
    // Cleared so that the last entry read below must come from this scan.
    Logger::clearRecentEntries();
    const BackupScanner::CancelFlag cancelled(false);
    const QList<ScannedFile> files = BackupScanner::scanTimeline(tree.root(), tree.reader, cancelled);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].url, tree.path(u"2023/01/a.jpg"_qs));
    // BackupTree writes the word "bytes" into its files, which is five bytes.
    EXPECT_EQ(files[0].fileSize, 5u);
    ASSERT_TRUE(files[0].modificationDate);
    // Near 1.7e9 a double moves in steps of about 2.4e-7, so the nanoseconds cannot be held
    // exactly. The tolerance of 1e-6 allows for that and still catches a lost fraction.
    EXPECT_NEAR(files[0].modificationDate->unixSeconds(), 1700000000.123456789, 1e-6);
    EXPECT_EQ(Logger::recentEntries().last().message, u"Scanned 1 files in backup folder"_qs);
}

TEST(TimelineScan, AListingFailureEndsTheScanWithThePathAndNoList)
{
    const BackupTree tree({u"2023/01/a.jpg"_qs, u"2023/02/b.jpg"_qs});
    // Only the second month fails, and only if the scan asks for exactly this path. The first
    // month is readable, yet its file must not come back as a partial result.
    const FailingListingReader reader(tree.path(u"2023/02"_qs), EACCES);
    const BackupScanner::CancelFlag cancelled(false);
    try {
        BackupScanner::scanTimeline(tree.root(), reader, cancelled);
        FAIL() << "the scan succeeded";
    } catch (const BackupScanReadError& error) {
        EXPECT_EQ(error.scanPath(), tree.path(u"2023/02"_qs));
        EXPECT_EQ(error.detail(), Error::posix(EACCES).description());
    }
}

TEST(TimelineScan, ACancelledScanThrows)
{
    const BackupTree tree({u"2023/01/a.jpg"_qs});
    // The tree holds a readable file, so only the flag can cause the exception.
    const BackupScanner::CancelFlag cancelled(true);
    EXPECT_THROW(BackupScanner::scanTimeline(tree.root(), tree.reader, cancelled), CancellationError);
}

TEST(TimelineScan, OnlyEnoentCountsAsNotFound)
{
    // Both the error's domain and its code count: ENOTDIR has the right domain with another code,
    // and the last error has the right code in another domain.
    EXPECT_TRUE(BackupScanner::isFileNotFound(Error::posix(ENOENT)));
    EXPECT_FALSE(BackupScanner::isFileNotFound(Error::posix(ENOTDIR)));
    EXPECT_FALSE(BackupScanner::isFileNotFound(Error(u"Media"_qs, ENOENT, u"x"_qs)));
}

} // namespace
} // namespace lv::test
