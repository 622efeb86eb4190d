/*
 * Checks how a folder is described by the volume it lies on and how a stable id is derived from
 * that description. Real temporary folders are combined with fake mounts, so a test can choose a
 * volume's UUID, move its mount point or leave it without one. With a UUID the id depends on the
 * UUID and the path within the volume, and so survives a remount; without one it depends on the
 * full path. A folder that cannot be read gives no fingerprint and a log entry.
 */
#include "destination/destinationfingerprintreader.h"

#include "platform/core/logger.h"
#include "support/fakevolumes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv {
namespace {

class DestinationFingerprintReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        ASSERT_TRUE(QDir().mkpath(path("drive/Backups")));
        ASSERT_TRUE(QDir().mkpath(path("home/Photos")));
    }

    QString path(const char* relative) const
    {
        return QDir::cleanPath(m_temporary.filePath(QString::fromUtf8(relative)));
    }
    std::optional<DestinationFingerprint> read(const QString& folder) const
    {
        return DestinationFingerprintReader(m_volumes.info()).read(folder);
    }

    QTemporaryDir m_temporary;
    // Declared after m_temporary because its folder lies inside it.
    test::FakeVolumes m_volumes{m_temporary.filePath(QStringLiteral("system"))};
};

TEST_F(DestinationFingerprintReaderTest, PlacesTheFolderOnItsVolume)
{
    m_volumes.mount(path("drive"), QStringLiteral("ext4"), QStringLiteral("sdb1"), QStringLiteral("ABCD-1234"));
    const qint64 elsewhere = m_volumes.mount(QStringLiteral("/media/u/Backup"), QStringLiteral("ext4"),
                                             QStringLiteral("sdc1"), QStringLiteral("EEEE-5678"));
    // The folder is assigned to a mount whose root is not above it. No path relative to that root
    // exists, so the expected fingerprint carries the full path in its place.
    m_volumes.placeOnMount(path("home/Photos"), elsewhere);
    const auto high = DestinationIdentityConfidence::high;
    // After the UUID come the volume's root, the path within the volume and the full path. "home"
    // is on no fake mount, so it falls to "/" with no UUID and low confidence; "drive" is itself a
    // volume root, so its inner path is "/".
    const struct {
        QString folder;
        DestinationFingerprint expected;
    } cases[] = {
        {path("home"), {1, std::nullopt, QStringLiteral("/"), path("home"), path("home"),
                        DestinationIdentityConfidence::low}},
        {path("drive"), {1, QStringLiteral("ABCD-1234"), path("drive"), QStringLiteral("/"), path("drive"), high}},
        {path("drive/Backups"),
         {1, QStringLiteral("ABCD-1234"), path("drive"), QStringLiteral("/Backups"), path("drive/Backups"), high}},
        {path("home/Photos"), {1, QStringLiteral("EEEE-5678"), QStringLiteral("/media/u/Backup"), path("home/Photos"),
                               path("home/Photos"), high}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.folder), c.expected) << c.folder.toStdString();
}

TEST_F(DestinationFingerprintReaderTest, LinksAndRemountsKeepTheStableId)
{
    m_volumes.mount(path("drive"), QStringLiteral("ext4"), QStringLiteral("sdb1"), QStringLiteral("ABCD-1234"));
    ASSERT_TRUE(QFile::link(path("drive/Backups"), path("link")));
    const auto fingerprint = read(path("drive/Backups"));
    ASSERT_TRUE(fingerprint);
    // Equality of the whole fingerprint shows that the link was resolved before any path was
    // recorded.
    EXPECT_EQ(read(path("link")), fingerprint);
    // sha256sum of "ABCD-1234", a NUL byte and "/Backups".
    EXPECT_EQ(fingerprint->stableId(),
              QStringLiteral("982a555d679524b35e7e53d70aabb1849c304bc0fe04b49c18103a3fefa634c1"));

    ASSERT_TRUE(QDir().rename(path("drive"), path("drive 1")));
    m_volumes.unmount(path("drive"));
    // No UUID is passed this time; the equal stable id below shows that sdb1 still counts as
    // ABCD-1234.
    m_volumes.mount(path("drive 1"), QStringLiteral("ext4"), QStringLiteral("sdb1"));
    const auto remounted = read(path("drive 1/Backups"));
    ASSERT_TRUE(remounted);
    EXPECT_EQ(remounted->stableId(), fingerprint->stableId());
    // The ids match but the fingerprints do not, because the recorded paths moved with the mount
    // point.
    EXPECT_NE(remounted, fingerprint);
    EXPECT_EQ(remounted->volumeRootPath, path("drive 1"));
}

TEST_F(DestinationFingerprintReaderTest, WithoutUuidTheIdFollowsThePath)
{
    const auto fingerprint = read(path("home/Photos"));
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(fingerprint->identityConfidence, DestinationIdentityConfidence::low);
    // The UUID's place before the separator stays empty. The NUL is built by count because a "\0"
    // literal would convert to an empty array.
    const QByteArray text = QByteArray(1, '\0') + path("home/Photos").toUtf8();
    EXPECT_EQ(fingerprint->stableId().toLatin1(), QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    // For the same folder make gives nothing, where read falls back to low confidence.
    EXPECT_FALSE(DestinationFingerprintReader(m_volumes.info()).make(path("home/Photos")));
}

TEST_F(DestinationFingerprintReaderTest, AnUnreadableFolderIsLoggedAndGivesNone)
{
    Logger::clearRecentEntries();
    EXPECT_FALSE(read(path("missing")));
    const QList<LogEntry> entries = Logger::recentEntries();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.last().category, QStringLiteral("DestinationFingerprint"));
    EXPECT_EQ(entries.last().level, LogLevel::error);
    // The path appears as a masked hash, not in clear. POSIX 2 is ENOENT, the missing folder.
    EXPECT_TRUE(entries.last().message.startsWith(u"Failed to read URLResourceValues for <mask.hash: '"));
    EXPECT_TRUE(entries.last().message.endsWith(u"[POSIX 2]"));
}

} // namespace
} // namespace lv
