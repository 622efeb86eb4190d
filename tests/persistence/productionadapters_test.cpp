/*
 * Checks a scheduling clock, a reader and writer for metadata files, a directory reader and the
 * error that describes a failed backup scan. The clock runs on a ManualClock, so time moves only
 * by advance, and each check settles first to let due actions run. The file tests work on real
 * files, folders, links and a fifo, and look closely at which problems count as missing and which
 * are thrown as errors.
 */
#include "fileiotestfolder.h"
#include "persistence/autoexport/productionautosyncmetadatafileio.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "persistence/reconciliation/backupscanreaderror.h"
#include "persistence/reconciliation/productionbackupdirectoryreader.h"
#include "platform/async/manualclock.h"
#include "support/asynctest.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace lv {
namespace {

using test::FileIOTestFolder;

class AutoSyncClockTest : public ::testing::Test {
protected:
    // Has to be declared before clock, which is initialized from it.
    std::shared_ptr<ManualClock> manual = std::make_shared<ManualClock>(Date(1000));
    SystemAutoSyncClock clock{manual};
};

TEST_F(AutoSyncClockTest, ActionsRunOnceWhenDueUnlessCancelled)
{
    EXPECT_EQ(clock.now(), Date(1000));
    QStringList ran;
    const auto record = [&](const char* name) { return [&ran, name] { ran.append(QLatin1String(name)); }; };
    // Negative and NaN delays are treated like zero: they run without any advance, in the order
    // they were scheduled.
    clock.schedule(-5, record("negative"));
    clock.schedule(std::nan(""), record("nan"));
    clock.schedule(0, record("zero"));
    const auto later = clock.schedule(10, record("later"));
    const auto cancelled = clock.schedule(5, record("cancelled"));
    clock.schedule(20, record("last"));
    test::settle();
    EXPECT_EQ(ran, QStringList({"negative", "nan", "zero"}));

    // Cancelling twice must be harmless.
    cancelled->cancel();
    cancelled->cancel();
    // Passes the due time of the cancelled action at 5 and exactly reaches that of "later" at 10,
    // which is enough for it to run.
    manual->advance(10);
    test::settle();
    EXPECT_EQ(ran, QStringList({"negative", "nan", "zero", "later"}));

    // Cancelling an action that has already run neither fails nor disturbs the one still waiting
    // for 20.
    later->cancel();
    manual->advance(10);
    test::settle();
    EXPECT_EQ(ran, QStringList({"negative", "nan", "zero", "later", "last"}));
}

class MetadataFileIOTest : public FileIOTestFolder {
protected:
    const ProductionAutoSyncMetadataFileIO io;
};

TEST_F(MetadataFileIOTest, OnlyANonexistentPathReadsAsMissing)
{
    writeFile(QStringLiteral("dirtyState.json"), "{}");
    makeFolder(QStringLiteral("folder"));
    makeLink(path(QStringLiteral("nowhere")), QStringLiteral("dangling"));
    // A plain blocking open of a fifo waits for a writer and would hang the test, so the reader
    // has to refuse it with an error instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    EXPECT_EQ(io.read(path(QStringLiteral("dirtyState.json"))), std::optional<QByteArray>("{}"));
    EXPECT_EQ(io.read(path(QStringLiteral("missing.json"))), std::nullopt);
    // The dangling link gives the same errno as a missing file but must throw, because the name
    // itself exists and only its target is gone. For "dirtyState.json/below" the parent is a
    // regular file, which is an error and not a missing file.
    const struct {
        const char* path;
        int error;
    } failures[] = {{"folder", EISDIR}, {"fifo", EINVAL}, {"dangling", ENOENT}, {"dirtyState.json/below", ENOTDIR}};
    for (const auto& c : failures) {
        try {
            io.read(path(QLatin1String(c.path)));
            ADD_FAILURE() << c.path << " read without error";
        } catch (const Error& error) {
            EXPECT_TRUE(error.isPosix(c.error)) << c.path << ": " << error.code();
        }
    }
}

TEST_F(MetadataFileIOTest, WriteNeverOverwritesReplaceDoes)
{
    writeFile(QStringLiteral("retryState.json"), "old");
    EXPECT_THROW(io.write("new", path(QStringLiteral("retryState.json"))), Error);
    EXPECT_EQ(contents(QStringLiteral("retryState.json")), "old");
    io.replace("new", path(QStringLiteral("retryState.json")));
    EXPECT_EQ(contents(QStringLiteral("retryState.json")), "new");
    io.write("copy", path(QStringLiteral("retryState.corrupt-1")));
    EXPECT_EQ(contents(QStringLiteral("retryState.corrupt-1")), "copy");
    // Hidden files are listed too, so a temporary file left over by write or replace would show up
    // as a third entry.
    EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // Replace does not create the missing parent folder.
    EXPECT_THROW(io.replace("x", path(QStringLiteral("missing/file.json"))), Error);
}

class BackupDirectoryReaderTest : public FileIOTestFolder {
protected:
    const ProductionBackupDirectoryReader reader;
};

TEST_F(BackupDirectoryReaderTest, ListsVisibleEntriesAndReadsTheirValues)
{
    makeFolder(QStringLiteral("2024/05"));
    writeFile(QStringLiteral("2024/05/IMG_1.JPG"), "12345");
    writeFile(QStringLiteral("2024/.hidden"), "x");
    makeLink(path(QStringLiteral("2024/05/IMG_1.JPG")), QStringLiteral("2024/link.JPG"));
    // The listing covers one level, leaves out the dot file and names the link by its own path
    // instead of its target's.
    EXPECT_EQ(reader.contentsOfDirectory(path(QStringLiteral("2024"))),
              QList<QString>({path(QStringLiteral("2024/05")), path(QStringLiteral("2024/link.JPG"))}));

    const auto file = reader.resourceValues(path(QStringLiteral("2024/05/IMG_1.JPG")));
    EXPECT_EQ(file.isRegularFile, std::optional<bool>(true));
    EXPECT_EQ(file.isDirectory, std::optional<bool>(false));
    EXPECT_EQ(file.fileSize, std::optional<qint64>(5));
    ASSERT_TRUE(file.contentModificationDate);
    // The file was written moments ago; a minute of tolerance in either direction absorbs a slow
    // run or a coarse file time.
    EXPECT_LT(std::abs(file.contentModificationDate->secondsSince(Date::now())), 60);
    // The link points to a regular file, so false here shows that the values describe the link and
    // are not taken from its target.
    const auto link = reader.resourceValues(path(QStringLiteral("2024/link.JPG")));
    EXPECT_EQ(link.isRegularFile, std::optional<bool>(false));
    EXPECT_EQ(reader.resourceValues(path(QStringLiteral("2024/05"))).isDirectory, std::optional<bool>(true));

    EXPECT_THROW(reader.contentsOfDirectory(path(QStringLiteral("missing"))), Error);
    EXPECT_THROW(reader.contentsOfDirectory(path(QStringLiteral("2024/05/IMG_1.JPG"))), Error);
}

TEST_F(BackupDirectoryReaderTest, ListedPathsExistWhateverTheirBytes)
{
    makeFolder(QStringLiteral("Collections"));
    // This name is not valid UTF-8, so converting it to a string carelessly would give a path that
    // leads nowhere.
    writeFile(QStringLiteral("Collections/") + notUtf8Name(), "12");
    makeRawFolder(QStringLiteral("Collections/") + byteOrderMarkName());
    const QList<QString> listed = reader.contentsOfDirectory(path(QStringLiteral("Collections")));
    ASSERT_EQ(listed.size(), 2);
    for (const QString& entry : listed) {
        // Throws for a path that does not exist, as the last line of the test shows, so a listed
        // name that lost bytes would fail here.
        const auto values = reader.resourceValues(entry);
        // The listing has one folder and one file of two bytes, in no assumed order.
        EXPECT_TRUE(*values.isDirectory || values.fileSize == std::optional<qint64>(2));
    }
    // Would fail if the byte order mark were dropped when the name is decoded.
    EXPECT_TRUE(listed.contains(path(QStringLiteral("Collections/") + byteOrderMarkName())));
    EXPECT_THROW(reader.resourceValues(path(QStringLiteral("missing"))), Error);
}

TEST(BackupScanReadErrorTest, DescribesPathAndDetail)
{
    const BackupScanReadError error(QStringLiteral("/media/Backup/2024"), QStringLiteral("Expected a directory"));
    EXPECT_EQ(error.description(), QStringLiteral("Could not read backup path /media/Backup/2024: Expected a directory"));
    EXPECT_EQ(error.scanPath(), QStringLiteral("/media/Backup/2024"));
    EXPECT_EQ(error.detail(), QStringLiteral("Expected a directory"));
}

} // namespace
} // namespace lv
