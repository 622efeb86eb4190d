/*
 * Tests bookmarks that find a folder again after it was renamed or its drive was mounted
 * elsewhere, and that refuse another folder in its place. create writes JSON with the path, the
 * volume and the identity of the folder; resolve compares this with the present state and returns
 * a path and whether the bookmark is stale, or throws. On file systems that keep inode numbers the
 * inode and birth time identify the folder, on others a mark file inside it. Most tests use an
 * ordinary temporary folder and a made-up mount table, the last a real exFAT volume.
 */
#include "platform/system/folderbookmark.h"

#include "platform/core/error.h"
#include "platform/core/json.h"
#include "platform/fs/syscalls.h"
#include "platform/system/foldermark.h"
#include "support/fakevolumes.h"
#include "support/loopvolume.h"
#include "support/replacedfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv {
namespace {

// The backup folder lies on a made-up drive mounted at "drive".
class FolderBookmarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        ASSERT_TRUE(QDir().mkpath(path("drive/Backups")));
        ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
        // Just the mount table is made up: "drive" is an ordinary folder, so a test can rename it
        // or move folders out of it, and they keep their inodes.
        m_volumes.mount(path("drive"), QStringLiteral("ext4"), QStringLiteral("sdb1"), QStringLiteral("ABCD-1234"));
    }

    // Cleaned, so that it compares equal to the paths in bookmarks and resolutions.
    QString path(const char* relative) const
    {
        return QDir::cleanPath(m_temporary.filePath(QString::fromUtf8(relative)));
    }
    // Built anew for each call from the present mounts, so nothing but the bookmark's bytes passes
    // from create to resolve.
    FolderBookmark bookmarks() const { return FolderBookmark(m_volumes.info()); }
    static bool move(const QString& from, const QString& to) { return QDir().rename(from, to); }

    // Declared before m_volumes, whose folder lies inside it.
    QTemporaryDir m_temporary;
    test::FakeVolumes m_volumes{m_temporary.filePath(QStringLiteral("system"))};
};

TEST_F(FolderBookmarkTest, WritesTheFolderItsVolumeAndItsPlaceOnIt)
{
    const QJsonObject object = json::asObject(json::decode(bookmarks().create(path("drive/Backups"))));
    EXPECT_EQ(object.value(u"version").toInteger(), 1);
    EXPECT_EQ(object.value(u"path").toString(), path("drive/Backups"));
    EXPECT_EQ(object.value(u"volumeUUID").toString(), QStringLiteral("ABCD-1234"));
    EXPECT_EQ(object.value(u"mountRoot").toString(), path("drive"));
    EXPECT_EQ(object.value(u"pathBelowRoot").toString(), QStringLiteral("/Backups"));
    EXPECT_EQ(object.value(u"mountType").toString(), QStringLiteral("ext4"));
    EXPECT_TRUE(object.value(u"inode").isDouble());
    EXPECT_TRUE(object.value(u"device").isDouble());
    // A folder that does not exist cannot be bookmarked.
    EXPECT_THROW(bookmarks().create(path("drive/missing")), Error);

    // This bookmark is written by hand with the true path, inode, volume UUID and mount root, but
    // with another device, mount source and mount type. It must still resolve as fresh, so those
    // three do not decide.
    struct stat status {};
    ASSERT_EQ(sys::statPath(path("drive/Backups"), true, status), 0);
    const QString written = QStringLiteral(R"({"version": 1, "path": "%1", "device": 1, "inode": %2,
        "volumeUUID": "ABCD-1234", "mountRoot": "%3", "mountSource": "elsewhere", "mountType": "btrfs",
        "pathBelowRoot": "/Backups"})")
                                .arg(path("drive/Backups"))
                                .arg(quint64(status.st_ino))
                                .arg(path("drive"));
    EXPECT_EQ(bookmarks().resolve(written.toUtf8()), (FolderBookmark::Resolution{path("drive/Backups"), false}));
}

TEST_F(FolderBookmarkTest, SameFolderResolvesFresh)
{
    const QByteArray bookmark = bookmarks().create(path("drive/Backups"));
    EXPECT_EQ(bookmarks().resolve(bookmark), (FolderBookmark::Resolution{path("drive/Backups"), false}));
    EXPECT_TRUE(bookmarks().startAccessing(path("drive/Backups")));
    bookmarks().stopAccessing(path("drive/Backups"));
}

// The byte E9 before a "t" is not valid UTF-8, while the bookmark is JSON text. The name must come
// through that text unchanged, or the folder would not be found.
TEST_F(FolderBookmarkTest, FolderNamesThatAreNotUtf8KeepTheirBytes)
{
    const QString parent = path("drive") + u'/' + sys::decodedPath("Fotos \xe9t\xe9");
    const QString folder = parent + QStringLiteral("/Backups");
    ASSERT_EQ(sys::makeFolder(parent), 0);
    ASSERT_EQ(sys::makeFolder(folder), 0);
    EXPECT_EQ(bookmarks().resolve(bookmarks().create(folder)), (FolderBookmark::Resolution{folder, false}));
}

TEST_F(FolderBookmarkTest, RenameInPlaceAndRemountResolveStale)
{
    const QByteArray bookmark = bookmarks().create(path("drive/Backups"));
    // The new name is in the same parent folder, where the folder can be recognised by its inode.
    // The result is stale because the recorded path no longer holds.
    ASSERT_TRUE(move(path("drive/Backups"), path("drive/Photos backup")));
    EXPECT_EQ(bookmarks().resolve(bookmark), (FolderBookmark::Resolution{path("drive/Photos backup"), true}));

    // The first rename is undone so that just the mount point differs. The same device, sdb1, now
    // appears at "drive 1", and the folder is expected below it.
    ASSERT_TRUE(move(path("drive/Photos backup"), path("drive/Backups")));
    ASSERT_TRUE(move(path("drive"), path("drive 1")));
    m_volumes.unmount(path("drive"));
    m_volumes.mount(path("drive 1"), QStringLiteral("ext4"), QStringLiteral("sdb1"));
    EXPECT_EQ(bookmarks().resolve(bookmark), (FolderBookmark::Resolution{path("drive 1/Backups"), true}));
}

TEST_F(FolderBookmarkTest, AnotherFolderAtThePathIsRefused)
{
    const QByteArray bookmark = bookmarks().create(path("drive/Backups"));
    // Moved out of its folder, so that the new folder cannot get its inode.
    ASSERT_TRUE(move(path("drive/Backups"), path("elsewhere/Backups")));
    ASSERT_TRUE(QDir().mkpath(path("drive/Backups")));
    // Path and volume are right, but the inode is not the recorded one.
    EXPECT_THROW(bookmarks().resolve(bookmark), Error);
}

TEST_F(FolderBookmarkTest, AFolderMadeAgainUnderTheOldInodeIsRefused)
{
    const QByteArray bookmark = bookmarks().create(path("drive/Backups"));
    const QJsonObject recorded = json::asObject(json::decode(bookmark));
    // Without a recorded birth time the old and the new folder could not be told apart, as they
    // share path and inode.
    ASSERT_TRUE(recorded.value(u"birthTime").isDouble());
    if (!test::remakeFolderUnderItsInode(path("drive/Backups")))
        GTEST_SKIP() << "the file system gave the new folder another inode";
    EXPECT_THROW(bookmarks().resolve(bookmark), Error);
}

TEST_F(FolderBookmarkTest, TheBirthTimeDecidesWhereTheBookmarkHasOne)
{
    struct stat status {};
    ASSERT_EQ(sys::statPath(path("drive/Backups"), true, status), 0);
    const qint64 birthTime
        = json::asObject(json::decode(bookmarks().create(path("drive/Backups")))).value(u"birthTime").toInteger();
    // Takes the birth time as a finished piece of JSON with its comma, so that it can also be left
    // out. Each arg call fills the lowest marker left, so the calls follow the order %1 to %4.
    const auto written = [&](const QString& birth) {
        return QStringLiteral(R"({"version": 1, "path": "%1", "device": 1, "inode": %2, %3
            "volumeUUID": "ABCD-1234", "mountRoot": "%4", "mountSource": "sdb1", "mountType": "ext4",
            "pathBelowRoot": "/Backups"})")
            .arg(path("drive/Backups"))
            .arg(quint64(status.st_ino))
            .arg(birth)
            .arg(path("drive"))
            .toUtf8();
    };
    const FolderBookmark::Resolution same{path("drive/Backups"), false};
    EXPECT_EQ(bookmarks().resolve(written(QStringLiteral("\"birthTime\": %1,").arg(birthTime))), same);
    // A bookmark without a birth time is accepted by its inode, and is not stale.
    EXPECT_EQ(bookmarks().resolve(written({})), same);
    // One unit off is already another folder. A birth time written as a string is refused as well,
    // and not treated as missing.
    EXPECT_THROW(bookmarks().resolve(written(QStringLiteral("\"birthTime\": %1,").arg(birthTime + 1))), Error);
    EXPECT_THROW(bookmarks().resolve(written(QStringLiteral("\"birthTime\": \"%1\",").arg(birthTime))), Error);
}

TEST_F(FolderBookmarkTest, AnotherVolumeAtThePathIsRefused)
{
    const QByteArray bookmark = bookmarks().create(path("drive/Backups"));
    m_volumes.unmount(path("drive"));
    // The folder is still there with its inode, but the volume mounted at the path has another
    // UUID.
    m_volumes.mount(path("drive"), QStringLiteral("ext4"), QStringLiteral("sdc1"), QStringLiteral("EEEE-5678"));
    try {
        bookmarks().resolve(bookmark);
        FAIL() << "resolved on another volume";
    } catch (const Error& error) {
        // To the caller the folder is missing, as if its drive were not there.
        EXPECT_TRUE(error.isPosix(ENOENT));
    }
    // A bookmark of another version is refused.
    EXPECT_THROW(bookmarks().resolve("{\"version\":2}"), Error);
}

// Decides whether an inode recorded in a bookmark still means something after a remount. The FUSE,
// FAT family and network types say no.
TEST(InodeNumberingTest, TellsWhichFileSystemsKeepInodeNumbersFromOneMountToTheNext)
{
    for (const char* type : {"ext4", "btrfs", "xfs", "ntfs3", "tmpfs"})
        EXPECT_TRUE(VolumeInfo::keepsInodeNumbers(QString::fromLatin1(type))) << type;
    for (const char* type : {"exfat", "vfat", "msdos", "fuseblk", "fuse", "fuse.sshfs", "nfs", "nfs4", "cifs", "smb3"})
        EXPECT_FALSE(VolumeInfo::keepsInodeNumbers(QString::fromLatin1(type))) << type;
}

// The same folder after a replug: its entries, its mark among them, under another inode.
bool replug(const QString& folder, const QString& aside)
{
    // The old folder still exists at aside when the new one is made, so the new one cannot get its
    // inode. Both paths must lie on the same file system for the renames to work.
    return QDir().rename(folder, aside) && QDir().mkdir(folder)
        && QFile::rename(aside + u'/' + QLatin1String(FolderMark::kFileName),
                         folder + u'/' + QLatin1String(FolderMark::kFileName));
}

// exFAT through FUSE numbers a folder by the order it is looked up in at each mount.
class RenumberingVolumeTest : public FolderBookmarkTest {
protected:
    // Replaces the base version without calling it, because the drive has to be of a renumbering
    // type from the first mount.
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        ASSERT_TRUE(QDir().mkpath(path("drive/Backups")));
        ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
        m_volumes.mount(path("drive"), QStringLiteral("fuseblk"), QStringLiteral("loop0"), QStringLiteral("FFF6-A164"));
    }
    QString markFile() const { return path("drive/Backups") + u'/' + QLatin1String(FolderMark::kFileName); }
};

TEST_F(RenumberingVolumeTest, TheFolderIsMarkedAndFoundAgainByItsMarkUnderAnotherInode)
{
    const QByteArray bookmark = bookmarks().create(path("drive/Backups"));
    QFile mark(markFile());
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
    const QString id = json::asObject(json::decode(mark.readAll())).value(u"folderId").toString();
    // The length of a UUID in text with its hyphens and without braces.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(json::asObject(json::decode(bookmark)).value(u"folderMark").toString(), id);
    // The second call must read the mark that is there. A new id would make the first bookmark
    // useless.
    EXPECT_EQ(bookmarks().create(path("drive/Backups")), bookmark) << "a second bookmark marks it again";

    ASSERT_TRUE(replug(path("drive/Backups"), path("elsewhere/Backups")));
    // Not stale, although the inode has changed: the path still holds and the mark matches.
    const FolderBookmark::Resolution fresh{path("drive/Backups"), false};
    EXPECT_EQ(bookmarks().resolve(bookmark), fresh);

    // Now the mount point changes as well, so the folder is found by its mark and the bookmark is
    // stale.
    ASSERT_TRUE(QDir().rename(path("drive"), path("drive 1")));
    m_volumes.unmount(path("drive"));
    m_volumes.mount(path("drive 1"), QStringLiteral("fuseblk"), QStringLiteral("loop0"));
    EXPECT_EQ(bookmarks().resolve(bookmark), (FolderBookmark::Resolution{path("drive 1/Backups"), true}));
}

TEST_F(RenumberingVolumeTest, AFolderWithoutItsMarkIsRefusedWhateverItsInode)
{
    struct stat status {};
    ASSERT_EQ(sys::statPath(path("drive/Backups"), true, status), 0);
    // Everything in this bookmark is true of the folder, down to its inode, but no mark file has
    // been written yet.
    const QByteArray written = QStringLiteral(R"({"version": 1, "path": "%1", "device": %2, "inode": %3,
        "volumeUUID": "FFF6-A164", "mountRoot": "%4", "mountSource": "loop0", "mountType": "fuseblk",
        "pathBelowRoot": "/Backups", "folderMark": "0B4E6A4C-3C1D-4F0E-9D61-2A7C5E8B9F10"})")
                                .arg(path("drive/Backups"))
                                .arg(qint64(status.st_dev))
                                .arg(quint64(status.st_ino))
                                .arg(path("drive"))
                                .toUtf8();
    EXPECT_THROW(bookmarks().resolve(written), Error) << "the same inode, but no mark";
    // The file is closed and flushed when the lambda returns, so resolve reads the new contents.
    const auto markWith = [&](const QByteArray& contents) {
        QFile file(markFile());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
    };
    ASSERT_TRUE(markWith(R"({"folderId": "0B4E6A4C-3C1D-4F0E-9D61-2A7C5E8B9F10"})"));
    EXPECT_EQ(bookmarks().resolve(written), (FolderBookmark::Resolution{path("drive/Backups"), false}));
    // A mark with another id, an empty file, an id that is not a string, and 5000 blanks with no
    // JSON in them must each be refused like a missing mark.
    for (const QByteArray& other : {QByteArray(R"({"folderId": "5D1B7A29-0000-4000-8000-000000000000"})"),
                                    QByteArray(), QByteArray("{\"folderId\": 7}"), QByteArray(5000, ' ')}) {
        ASSERT_TRUE(markWith(other));
        // Cut to 60 bytes to keep the message short.
        EXPECT_THROW(bookmarks().resolve(written), Error) << other.left(60).constData();
    }
}

// Bookmarks made before folders were marked are known by their inode and made again.
TEST_F(RenumberingVolumeTest, ABookmarkWithoutAMarkResolvesByInodeAsStale)
{
    const QJsonObject marked = json::asObject(json::decode(bookmarks().create(path("drive/Backups"))));
    // create has left a mark in the folder, so both the file and the field in the bookmark have to
    // go to get the earlier state.
    ASSERT_TRUE(QFile::remove(markFile()));
    QJsonObject unmarked = marked;
    unmarked.remove(QStringLiteral("folderMark"));
    // Stale tells the caller to make the bookmark again, which then puts a mark into the folder,
    // as the last check shows.
    EXPECT_EQ(bookmarks().resolve(json::encode(unmarked)), (FolderBookmark::Resolution{path("drive/Backups"), true}));
    EXPECT_TRUE(json::asObject(json::decode(bookmarks().create(path("drive/Backups")))).contains(u"folderMark"));
}

TEST_F(FolderBookmarkTest, AFolderOnAVolumeThatKeepsInodesIsNotMarked)
{
    const QJsonObject object = json::asObject(json::decode(bookmarks().create(path("drive/Backups"))));
    EXPECT_FALSE(object.contains(u"folderMark"));
    // Hidden entries are counted too, so that a mark could not go unnoticed.
    EXPECT_TRUE(QDir(path("drive/Backups")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A real exFAT volume unmounted and mounted again, as a replug does.
TEST(FolderBookmarkOnExfatTest, TheFolderResolvesAfterAReplugAndAFolderMadeAnewThereDoesNot)
{
    QString whyNot;
    const auto volume = test::LoopVolume::mount(test::LoopVolume::Type::exfat, whyNot);
    if (!volume)
        GTEST_SKIP() << qPrintable(whyNot);
    // No udev here to name the drive by its UUID: link it as udev would.
    QTemporaryDir byUuid;
    ASSERT_TRUE(byUuid.isValid());
    ASSERT_FALSE(volume->uuid().isEmpty());
    ASSERT_TRUE(QFile::link(volume->device(), byUuid.filePath(volume->uuid())));
    // Replaces just the folder of UUID links; the other sources keep their defaults, so the real
    // mount is seen.
    VolumeInfo::Sources sources;
    sources.byUuidFolder = byUuid.path();
    const FolderBookmark bookmarks(std::make_shared<VolumeInfo>(sources));
    const QString folder = volume->path() + QStringLiteral("/Backups");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QByteArray bookmark = bookmarks.create(folder);
    ASSERT_TRUE(json::asObject(json::decode(bookmark)).contains(u"folderMark"));

    ASSERT_TRUE(volume->remount());
    // Looked up first, another folder takes the number the driver gave the backup folder.
    ASSERT_TRUE(QDir().mkdir(volume->path() + QStringLiteral("/Elsewhere")));
    // The order of these lookups matters: Elsewhere comes before the backup folder, so that the
    // backup folder gets a number other than the recorded one.
    struct stat elsewhere {};
    ASSERT_EQ(sys::statPath(volume->path() + QStringLiteral("/Elsewhere"), true, elsewhere), 0);
    struct stat status {};
    ASSERT_EQ(sys::statPath(folder, true, status), 0);
    // Makes sure that the number really changed. Otherwise the next check could pass on the inode
    // alone.
    EXPECT_NE(quint64(status.st_ino), json::asObject(json::decode(bookmark)).value(u"inode").toInteger());
    EXPECT_EQ(bookmarks.resolve(bookmark), (FolderBookmark::Resolution{folder, false}));

    // The mark goes with the old folder and the new one has none. It must be refused although path
    // and volume match, whatever number the remount gives it.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(volume->remount());
    EXPECT_THROW(bookmarks.resolve(bookmark), Error);
}

} // namespace
} // namespace lv
