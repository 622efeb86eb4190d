/*
 * Checks how a path is matched to its volume: the mount root that contains it and, for some
 * volumes, a UUID. The first test builds real folders in a temporary directory and describes
 * mounts over them through FakeVolumes, so nothing is really mounted. The second uses a
 * default-constructed VolumeInfo and can only check facts that hold on whatever machine runs it.
 */
#include "platform/system/volumeinfo.h"

#include "platform/core/error.h"
#include "support/fakevolumes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv {
namespace {

class VolumeInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        // The folders must exist because volumeOf throws for a missing path. "vol 2" has a space
        // in its name and also begins with the name of another mount, "vol".
        for (const char* folder : {"vol/sub", "vol 2", "ram", "net", "usb"})
            ASSERT_TRUE(QDir().mkpath(path(folder)));
    }

    QString path(const char* relative) const { return m_temporary.filePath(QString::fromUtf8(relative)); }

    // Declared before m_volumes, whose initializer takes a path inside it; members are built in
    // declaration order.
    QTemporaryDir m_temporary;
    test::FakeVolumes m_volumes{m_temporary.filePath(QStringLiteral("system"))};
};

TEST_F(VolumeInfoTest, FindsTheContainingMountAndTheUuidOfItsDevice)
{
    m_volumes.mount(path("vol"), QStringLiteral("ext4"), QStringLiteral("sdb1"), QStringLiteral("ABCD-1234"));
    // No UUID is given here, yet "vol 2" is expected to report ABCD-1234: the UUID belongs to the
    // device sdb1, which both mounts share.
    m_volumes.mount(path("vol 2"), QStringLiteral("ext4"), QStringLiteral("sdb1"));
    // These three mounts are given UUIDs that must not be reported. A tmpfs, a network or a FUSE
    // source can carry a name that matches a device entry without being that device.
    m_volumes.mount(path("ram"), QStringLiteral("tmpfs"), QStringLiteral("zram"), QStringLiteral("RAM-UUID"));
    m_volumes.mount(path("net"), QStringLiteral("nfs4"), QStringLiteral("nas"), QStringLiteral("NAS-UUID"));
    m_volumes.mount(path("usb"), QStringLiteral("fuse.sshfs"), QStringLiteral("usb"), QStringLiteral("USB-UUID"));
    // The link lies outside "vol" and points into it, so the right answer needs the link resolved
    // before the mount is looked up.
    ASSERT_TRUE(QFile::link(path("vol/sub"), path("link")));
    const VolumeInfo info(m_volumes.sources());
    const struct {
        QString path;
        QString mountRoot;
        std::optional<QString> uuid;
    } cases[] = {
        {path("vol/sub"), path("vol"), QStringLiteral("ABCD-1234")},
        {path("vol"), path("vol"), QStringLiteral("ABCD-1234")},
        {path("vol 2"), path("vol 2"), QStringLiteral("ABCD-1234")},
        {path("link"), path("vol"), QStringLiteral("ABCD-1234")},
        {path("ram"), path("ram"), std::nullopt},
        {path("net"), path("net"), std::nullopt},
        {path("usb"), path("usb"), std::nullopt},
        {m_temporary.path(), QStringLiteral("/"), std::nullopt},
    };
    for (const auto& c : cases) {
        const VolumeInfo::Volume volume = info.volumeOf(c.path);
        EXPECT_EQ(volume.mountRoot, c.mountRoot) << c.path.toStdString();
        EXPECT_EQ(volume.uuid, c.uuid) << c.path.toStdString();
    }
    // The five mounts made above and the "/" volume that the last case finds.
    EXPECT_EQ(info.volumes().size(), 6);
    EXPECT_THROW(info.volumeOf(path("missing")), Error);
}

TEST_F(VolumeInfoTest, TheSystemTableNamesTheMountOfAPath)
{
    const VolumeInfo info;
    const VolumeInfo::Volume volume = info.volumeOf(m_temporary.path());
    EXPECT_TRUE(QDir::cleanPath(m_temporary.path()).startsWith(volume.mountRoot));
    EXPECT_FALSE(volume.type.isEmpty());
    EXPECT_EQ(info.volumeOf(QStringLiteral("/")).mountRoot, QStringLiteral("/"));
}

} // namespace
} // namespace lv
