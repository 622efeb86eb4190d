/*
 * Exercises the everyday file operations of the service on real files: reading through handles,
 * following an open folder, replacing, copying, removing, setting dates and syncing. Most tests
 * build a few files, run one operation and look at both the result and the error, including
 * whether that error names a path. Hooks come in where the real system cannot be made to misbehave
 * on demand, as with a folder swapped in the middle of a removal or a sync that fails. Their
 * lambdas capture local variables by reference, so a test can change the answer between calls.
 */
#include "persistence/fileiotestfolder.h"
#include "persistence/files/destinationio.h"
#include "persistence/files/filedirectoryhandle.h"
#include "persistence/files/filereadhandle.h"
#include "persistence/files/productionfileioservice.h"
#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"
#include "support/asynctest.h"

#include <QFileInfo>

#include <cerrno>
#include <optional>

#include <sys/stat.h>

namespace lv {
namespace {

using test::FileIOTestFolder;

class FileOperationsTest : public FileIOTestFolder {
protected:
    // Returns the Error an operation throws, or nothing if it finishes. Exceptions of other types
    // pass through and fail the test.
    template <class F>
    static std::optional<Error> failureOf(F operation)
    {
        try {
            operation();
        } catch (const Error& error) {
            return error;
        }
        return std::nullopt;
    }

    const ProductionFileIOService service;
    const std::shared_ptr<DestinationIO> io = std::make_shared<DestinationIO>(QStringLiteral("fs-test-io"));
};

// Reading past the end shortens the result and is no error: 10 bytes from offset 6 of a 10-byte
// file give the last 4, and a read starting at offset 10 gives none.
TEST_F(FileOperationsTest, ReadsStopAtTheEndOfTheFile)
{
    writeFile(QStringLiteral("a"), "0123456789");
    writeFile(QStringLiteral("b"), "abc");
    auto [first, second] = service.openForReading(path(QStringLiteral("a")), path(QStringLiteral("b")), io);
    // The table holds bare pointers; first and second own the handles and outlive it.
    const struct {
        FileReadHandle* handle;
        qint64 offset;
        qint64 length;
        QByteArray expected;
    } cases[] = {
        {first.get(), 6, 10, "6789"},
        {first.get(), 0, 3, "012"},
        {first.get(), 10, 5, ""},
        {first.get(), 2, 0, ""},
        {second.get(), 1, 100, "bc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::run(c.handle->read(c.offset, c.length)), c.expected) << c.offset << "+" << c.length;
}

// Opening one file twice gives two independent handles, so closing the first must leave the second
// readable.
TEST_F(FileOperationsTest, ReadAfterCloseFailsWithTheFilePath)
{
    writeFile(QStringLiteral("a"), "data");
    auto handles = service.openForReading(path(QStringLiteral("a")), path(QStringLiteral("a")), io);
    handles.first->close();
    // Closing again must do no harm.
    handles.first->close();
    const auto failure = failureOf([&] { test::run(handles.first->read(0, 4)); });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isPosix(EBADF));
    EXPECT_EQ(failure->path(), std::optional<QString>(path(QStringLiteral("a"))));
    EXPECT_EQ(test::run(handles.second->read(0, 4)), "data");
}

// The bad path is tried in both positions, so an error that always named the first file would be
// caught. A link is refused with ELOOP although its target could be read.
TEST_F(FileOperationsTest, OpeningFailsWithThePathThatFailed)
{
    writeFile(QStringLiteral("a"), "data");
    makeLink(path(QStringLiteral("a")), QStringLiteral("link"));
    const struct {
        const char* first;
        const char* second;
        int error;
        const char* failedPath;
    } cases[] = {
        {"missing", "a", ENOENT, "missing"},
        {"a", "missing", ENOENT, "missing"},
        {"link", "a", ELOOP, "link"},
        {"a", "link", ELOOP, "link"},
    };
    for (const auto& c : cases) {
        const auto failure = failureOf(
            [&] { service.openForReading(path(QLatin1String(c.first)), path(QLatin1String(c.second)), io); });
        ASSERT_TRUE(failure) << c.first << " " << c.second;
        EXPECT_TRUE(failure->isPosix(c.error));
        EXPECT_EQ(failure->path(), std::optional<QString>(path(QLatin1String(c.failedPath))));
    }
}

// The handle stays with the folder through a rename, so its path changes while its identity does
// not.
TEST_F(FileOperationsTest, DirectoryHandleFollowsItsFolder)
{
    makeFolder(QStringLiteral("before"));
    const auto handle = service.openDirectory(path(QStringLiteral("before")));
    const FileItemIdentity identity = handle->identity();
    // The canonical form is compared because the test folder itself may be reached through a link.
    EXPECT_EQ(handle->currentURL(), QFileInfo(path(QStringLiteral("before"))).canonicalFilePath());

    makeFolder(QStringLiteral("moved"));
    // Linux adds " (deleted)" to the path it reports for an open item that was removed. A folder
    // really named that way must not be taken for a removed one.
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("before")), path(QStringLiteral("moved/after (deleted)"))));
    EXPECT_EQ(handle->currentURL(), QFileInfo(path(QStringLiteral("moved/after (deleted)"))).canonicalFilePath());
    EXPECT_EQ(handle->identity(), identity);
    EXPECT_EQ(service.directoryIdentity(path(QStringLiteral("moved/after (deleted)")), true), identity);

    // The handle is still open here, but its folder no longer has a path, so asking for one fails
    // with ENOENT.
    ASSERT_TRUE(QDir().rmdir(path(QStringLiteral("moved/after (deleted)"))));
    const auto failure = failureOf([&] { handle->currentURL(); });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isPosix(ENOENT));
}

// Unlike openForReading, this error leaves the path out.
TEST_F(FileOperationsTest, OpeningAMissingFolderFailsWithoutPath)
{
    const auto failure = failureOf([&] { service.openDirectory(path(QStringLiteral("missing"))); });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isPosix(ENOENT));
    EXPECT_FALSE(failure->path());
}

TEST_F(FileOperationsTest, ReplaceCopyAndRemove)
{
    writeFile(QStringLiteral("snapshot"), "old");
    writeFile(QStringLiteral("snapshot.tmp"), "new");
    // Replacing is meant to overwrite, in contrast to copyItem further down, which refuses a name
    // already taken.
    service.replaceItem(path(QStringLiteral("snapshot.tmp")), path(QStringLiteral("snapshot")));
    EXPECT_EQ(contents(QStringLiteral("snapshot")), "new");
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("snapshot.tmp"))));
    const auto replaceFailure =
        failureOf([&] { service.replaceItem(path(QStringLiteral("gone.tmp")), path(QStringLiteral("snapshot"))); });
    ASSERT_TRUE(replaceFailure);
    // The error names the destination even though it is the source that is missing.
    EXPECT_EQ(replaceFailure->path(), std::optional<QString>(path(QStringLiteral("snapshot"))));

    service.copyItem(path(QStringLiteral("snapshot")), path(QStringLiteral("copy")));
    EXPECT_EQ(contents(QStringLiteral("copy")), "new");
    writeFile(QStringLiteral("taken"), "mine");
    const auto copyFailure =
        failureOf([&] { service.copyItem(path(QStringLiteral("snapshot")), path(QStringLiteral("taken"))); });
    ASSERT_TRUE(copyFailure);
    EXPECT_TRUE(copyFailure->isPosix(EEXIST));
    EXPECT_EQ(contents(QStringLiteral("taken")), "mine");

    makeFolder(QStringLiteral("tree/a/b"));
    writeFile(QStringLiteral("tree/a/b/file"), "x");
    // The link points out of the tree, so removing the tree must take the link and leave snapshot
    // with its contents.
    makeLink(path(QStringLiteral("snapshot")), QStringLiteral("tree/link"));
    service.removeItem(path(QStringLiteral("tree")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tree"))));
    EXPECT_EQ(contents(QStringLiteral("snapshot")), "new");
    // A second removal fails, so a missing item is reported and not quietly accepted.
    EXPECT_TRUE(failureOf([&] { service.removeItem(path(QStringLiteral("tree"))); }));
}

TEST_F(FileOperationsTest, BoundedReadsAndRemovalsTakeOneRegularFileOnly)
{
    // The literal is split because a hex escape takes in all hex digits after it, and the b of
    // "body" is one. The file has 2 + 4 + 2 = 8 bytes, so a read at offset 6 gets the last two and
    // one at offset 20 gets none.
    writeFile(QStringLiteral("still.jpg"), "\xFF\xD8" "body" "\xFF\xD9");
    makeLink(path(QStringLiteral("still.jpg")), QStringLiteral("link"));
    makeFolder(QStringLiteral("folder"));
    // Opening a fifo for reading normally waits for a writer, and there is none here. The call has
    // to come back with EINVAL and not hang.
    ASSERT_EQ(::mkfifo(path(QStringLiteral("fifo")).toUtf8().constData(), 0600), 0);
    const QString still = path(QStringLiteral("still.jpg"));
    EXPECT_EQ(service.readRegularFile(still, 0, 2), "\xFF\xD8");
    EXPECT_EQ(service.readRegularFile(still, 6, 10), "\xFF\xD9");
    EXPECT_EQ(service.readRegularFile(still, 20, 2), "");
    const struct {
        const char* name;
        int error;
    } refused[] = {{"link", ELOOP}, {"folder", EINVAL}, {"fifo", EINVAL}, {"missing", ENOENT}};
    for (const auto& item : refused) {
        const auto failure = failureOf([&] { service.readRegularFile(path(QString::fromLatin1(item.name)), 0, 2); });
        EXPECT_TRUE(failure && failure->isPosix(item.error)) << item.name;
    }

    const auto folderRemoval = failureOf([&] { service.removeFile(path(QStringLiteral("folder"))); });
    EXPECT_TRUE(folderRemoval && folderRemoval->isPosix(EISDIR));
    // Removes the link itself; the file it points to must still exist afterwards.
    service.removeFile(path(QStringLiteral("link")));
    EXPECT_TRUE(exists(QStringLiteral("still.jpg")));
    service.removeFile(still);
    EXPECT_FALSE(exists(QStringLiteral("still.jpg")));
    EXPECT_TRUE(exists(QStringLiteral("folder")));
}

// The expected path comes from sys::canonicalPath, and it is first checked to end in the exact
// name, so a name lost there cannot hide a loss in the handle.
TEST_F(FileOperationsTest, DirectoryHandleReportsEveryNameAsItIs)
{
    for (const QString& name : {notUtf8Name(), byteOrderMarkName()}) {
        makeRawFolder(name);
        QString expected;
        ASSERT_EQ(sys::canonicalPath(path(name), expected), 0);
        EXPECT_TRUE(expected.endsWith(u'/' + name));
        EXPECT_EQ(service.openDirectory(path(name))->currentURL(), expected);
    }
}

// The odd names are nested, so the removal must carry the exact bytes down through each level, not
// just for the folder it is given.
TEST_F(FileOperationsTest, RemovalTakesNamesThatAreNotUtf8)
{
    makeRawFolder(QStringLiteral("tree"));
    makeRawFolder(QStringLiteral("tree/") + notUtf8Name());
    makeRawFolder(QStringLiteral("tree/") + notUtf8Name() + u'/' + byteOrderMarkName());
    writeFile(QStringLiteral("tree/") + notUtf8Name() + u'/' + byteOrderMarkName() + QStringLiteral("/file"), "x");
    service.removeItem(path(QStringLiteral("tree/") + notUtf8Name()));
    EXPECT_FALSE(exists(QStringLiteral("tree/") + notUtf8Name()));
    EXPECT_TRUE(exists(QStringLiteral("tree")));
}

// The swap comes after tree/sub was listed. From then on the path tree/sub/outside leads to the
// outside file in the test folder, which a removal by path would delete. The listed entry must
// instead go from the folder that was opened, now at moved.
TEST_F(FileOperationsTest, RemovalNeverFollowsAFolderSwappedForALink)
{
    writeFile(QStringLiteral("outside"), "keep");
    makeFolder(QStringLiteral("tree/sub"));
    writeFile(QStringLiteral("tree/sub/outside"), "x");
    ProductionFileIOService::Hooks hooks;
    // The hook is called for other folders too; the swap is made only for tree/sub.
    hooks.afterListingFolder = [&](const QString& folder) {
        if (folder != path(QStringLiteral("tree/sub")))
            return;
        ASSERT_EQ(sys::renameNoReplace(folder, path(QStringLiteral("moved"))), 0);
        makeLink(path(QString()), QStringLiteral("tree/sub"));
    };
    const ProductionFileIOService swapping(nullptr, hooks);

    const auto failure = failureOf([&] { swapping.removeItem(path(QStringLiteral("tree"))); });

    EXPECT_EQ(contents(QStringLiteral("outside")), "keep");
    EXPECT_FALSE(exists(QStringLiteral("moved/outside")));
    ASSERT_TRUE(failure);
    // What now stands at tree/sub is a link, so removing it as a folder fails and the caller
    // learns that the tree is not gone.
    EXPECT_TRUE(failure->isPosix(ENOTDIR)) << failure->description().toStdString();
}

TEST_F(FileOperationsTest, TimestampsSetTheModificationDate)
{
    writeFile(QStringLiteral("photo.jpg"), "x");
    // A quarter second has an exact binary form, so the 250000000 ns below can be compared without
    // a tolerance.
    const Date date = Date::fromUnixSeconds(1'700'000'000.25);
    service.setTimestamps(path(QStringLiteral("photo.jpg")), date);
    const auto status = service.fileStatus(path(QStringLiteral("photo.jpg")));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->modificationSeconds, 1'700'000'000);
    EXPECT_EQ(status->modificationNanoseconds, 250'000'000);

    Logger::clearRecentEntries();
    // Failing to set a date does not throw; it leaves one log line, which ends with the error
    // number, 2 being ENOENT.
    service.setTimestamps(path(QStringLiteral("missing.jpg")), date);
    const auto entries = Logger::recentEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.first().message.startsWith(QLatin1String("Failed setting FileManager attributes timestamps: ")));
    EXPECT_TRUE(entries.first().message.endsWith(QLatin1String("[POSIX 2]"))) << entries.first().message.toStdString();
}

// A path that does not exist gives an empty result, which callers can tell from a full volume with
// 0 bytes left.
TEST_F(FileOperationsTest, AvailableCapacity)
{
    const auto capacity = service.availableCapacity(path(QString()));
    ASSERT_TRUE(capacity);
    EXPECT_GT(*capacity, 0);
    EXPECT_FALSE(service.availableCapacity(path(QStringLiteral("missing/folder"))));
}


// EINVAL from a folder sync is taken as the volume not supporting it: the call succeeds, and two
// folders on one volume leave one log line. The same number for a regular file is a failure, and
// so is EIO for a folder.
TEST_F(FileOperationsTest, AFolderSyncTheVolumeRefusesIsLoggedOnceAndPassedOver)
{
    makeFolder(QStringLiteral("month"));
    writeFile(QStringLiteral("month/photo.jpg"), "x");
    int error = EINVAL;
    ProductionFileIOService::Hooks hooks;
    hooks.syncDescriptor = [&](int) { return error; };
    const ProductionFileIOService refusing(nullptr, hooks);
    Logger::clearRecentEntries();

    refusing.synchronize(path(QStringLiteral("month")));
    refusing.synchronize(path(QString()));
    EXPECT_EQ(Logger::recentEntries().size(), 1);
    EXPECT_TRUE(failureOf([&] { refusing.synchronize(path(QStringLiteral("month/photo.jpg"))); }));
    error = EIO;
    const auto failure = failureOf([&] { refusing.synchronize(path(QStringLiteral("month"))); });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isPosix(EIO));
}

// A folder opened for a later sync is the one synced, wherever it was moved meanwhile.
TEST_F(FileOperationsTest, AnOpenedFolderIsSyncedWhereverItWasMoved)
{
    makeFolder(QStringLiteral("month"));
    std::optional<ino_t> synced;
    ProductionFileIOService::Hooks hooks;
    // Reads the inode from the descriptor, which shows what is being synced whatever its path is
    // by now.
    hooks.syncDescriptor = [&](int descriptor) {
        struct stat status {};
        ::fstat(descriptor, &status);
        synced = status.st_ino;
        return 0;
    };
    const ProductionFileIOService service(nullptr, hooks);
    // The folder is opened here and synced only when the returned function is called; the rename
    // in between is the point of the test.
    const std::function<void()> synchronize = service.folderSynchronizer(path(QStringLiteral("month")));
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("month")), path(QStringLiteral("moved"))));
    // Takes over the old name, so a sync that looked the path up again would reach this folder.
    // Its inode differs because the moved folder still holds the old one.
    makeFolder(QStringLiteral("month"));

    synchronize();
    struct stat moved {};
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("moved"))).constData(), &moved), 0);
    EXPECT_EQ(synced, moved.st_ino);
    // A missing folder fails at once, not later when the sync is due.
    EXPECT_TRUE(failureOf([&] { service.folderSynchronizer(path(QStringLiteral("missing"))); }));
}

// Files synced together cost one sync of their volume where such a sync is durable, else
// one sync each; either failure names a file, and a missing file fails before any sync.
TEST_F(FileOperationsTest, FilesSyncedTogetherShareOneSyncOfTheirVolume)
{
    writeFile(QStringLiteral("a.tmp"), "a");
    writeFile(QStringLiteral("b.tmp"), "b");
    const QStringList files{path(QStringLiteral("a.tmp")), path(QStringLiteral("b.tmp"))};
    int fileSyncs = 0;
    int volumeSyncs = 0;
    int error = 0;
    ProductionFileIOService::Hooks hooks;
    hooks.syncDescriptor = [&](int) {
        ++fileSyncs;
        return error;
    };
    hooks.syncVolume = [&](int) {
        ++volumeSyncs;
        return error;
    };
    const ProductionFileIOService counting(nullptr, hooks);
    // The answer depends on the volume the tests run on, so the expected counts follow it: one
    // volume sync and no file syncs, or none and two.
    const bool whole = counting.synchronizesVolumeWhole(files.constFirst());

    counting.synchronizeFiles(files);
    EXPECT_EQ(volumeSyncs, whole ? 1 : 0);
    EXPECT_EQ(fileSyncs, whole ? 0 : 2);
    error = EIO;
    const auto failure = failureOf([&] { counting.synchronizeFiles(files); });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isPosix(EIO));
    error = 0;
    // Both counters start again, because the earlier calls have already raised them.
    fileSyncs = volumeSyncs = 0;
    // The missing file comes second, so a valid one before it must not set off a volume sync.
    EXPECT_TRUE(failureOf([&] { counting.synchronizeFiles({files.constFirst(), path(QStringLiteral("gone.tmp"))}); }));
    EXPECT_EQ(volumeSyncs, 0);
    // For a missing file the question is answered with false and does not throw.
    EXPECT_FALSE(counting.synchronizesVolumeWhole(path(QStringLiteral("gone.tmp"))));
}

} // namespace
} // namespace lv
