#include "platform/system/folderbookmark.h"

#include "platform/core/error.h"
#include "platform/core/json.h"
#include "platform/fs/syscalls.h"
#include "support/fakevolumes.h"
#include "support/replacedfolder.h"

#include <QDir>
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
        m_volumes.mount(path("drive"), QStringLiteral("ext4"), QStringLiteral("sdb1"), QStringLiteral("ABCD-1234"));
    }

    QString path(const char* relative) const
    {
        return QDir::cleanPath(m_temporary.filePath(QString::fromUtf8(relative)));
    }
    FolderBookmark bookmarks() const { return FolderBookmark(m_volumes.info()); }
    static bool move(const QString& from, const QString& to) { return QDir().rename(from, to); }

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
    EXPECT_THROW(bookmarks().create(path("drive/missing")), Error);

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
    ASSERT_TRUE(move(path("drive/Backups"), path("drive/Photos backup")));
    EXPECT_EQ(bookmarks().resolve(bookmark), (FolderBookmark::Resolution{path("drive/Photos backup"), true}));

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
    EXPECT_THROW(bookmarks().resolve(bookmark), Error);
}

TEST_F(FolderBookmarkTest, AFolderMadeAgainUnderTheOldInodeIsRefused)
{
    const QByteArray bookmark = bookmarks().create(path("drive/Backups"));
    const QJsonObject recorded = json::asObject(json::decode(bookmark));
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
    EXPECT_EQ(bookmarks().resolve(written({})), same);
    EXPECT_THROW(bookmarks().resolve(written(QStringLiteral("\"birthTime\": %1,").arg(birthTime + 1))), Error);
    EXPECT_THROW(bookmarks().resolve(written(QStringLiteral("\"birthTime\": \"%1\",").arg(birthTime))), Error);
}

TEST_F(FolderBookmarkTest, AnotherVolumeAtThePathIsRefused)
{
    const QByteArray bookmark = bookmarks().create(path("drive/Backups"));
    m_volumes.unmount(path("drive"));
    m_volumes.mount(path("drive"), QStringLiteral("ext4"), QStringLiteral("sdc1"), QStringLiteral("EEEE-5678"));
    try {
        bookmarks().resolve(bookmark);
        FAIL() << "resolved on another volume";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isPosix(ENOENT));
    }
    EXPECT_THROW(bookmarks().resolve("{\"version\":2}"), Error);
}

} // namespace
} // namespace lv
