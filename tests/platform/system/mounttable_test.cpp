/*
 * Feeds mountinfo text to the table parser and checks the result from the outside. One test looks
 * at the parsed fields and the lookup by mount id, the next at which mount holds a given path, and
 * the last at the difference between two parsed tables. The tables are literal strings and nothing
 * is read from the running system, so each expected value can be worked out from the text beside
 * it.
 */
#include "platform/system/mounttable.h"
#include "platform/system/mounttablewatcher.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace lv {
namespace {

// The optional fields before the lone "-" vary in number: one on mount 32, two on mount 40 and
// none on mount 41. A parser that took the file system type from a fixed column would fail here.
TEST(MountTableTest, ParsesFieldsEscapesAndSkipsMalformedLines)
{
    const MountTable table = MountTable::parse(
        "32 2 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "not a mount line\n"
        "40 32 8:17 /backups /media/u/My\\040Disk rw master:3 propagate_from:2 - vfat /dev/sdb1 rw\n"
        "41 32 0:52 / /mnt/share rw - nfs4 nas:/export\\134x rw\n"
        "42 32 x:1 / /mnt/bad rw - ext4 /dev/sdc1 rw\n");
    // Five lines go in and three come out: the free text and the line whose device is "x:1" are
    // dropped without stopping the parse. It is an ASSERT because the code below indexes entries 1
    // and 2.
    ASSERT_EQ(table.entries.size(), 3);
    const MountTable::Entry disk{40,
                                 32,
                                 makedev(8, 17),
                                 QStringLiteral("/backups"),
                                 QStringLiteral("/media/u/My Disk"),
                                 QStringLiteral("vfat"),
                                 QStringLiteral("/dev/sdb1"),
                                 QStringLiteral("rw"),
                                 QStringLiteral("rw")};
    EXPECT_EQ(table.entries[1], disk);
    // Octal escapes are decoded in the source as well as in the mount point: \134 is a backslash,
    // just as \040 became the space in "My Disk".
    EXPECT_EQ(table.entries[2].source, QStringLiteral("nas:/export\\x"));
    EXPECT_EQ(table.entryWithId(41)->mountPoint, QStringLiteral("/mnt/share"));
    EXPECT_EQ(table.entryWithId(7), nullptr);
}

TEST(MountTableTest, ContainingMountIsTheLongestWholeComponentPrefix)
{
    // Mounts 2 and 4 share one mount point, and the later one covers the earlier, so "/media/disk"
    // gives 4. Mount 3 still wins for its own folder although mount 4 comes after it, because the
    // longer prefix counts first.
    const MountTable table = MountTable::parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                               "2 1 8:17 / /media/disk rw - ext4 /dev/sdb1 rw\n"
                                               "3 1 8:33 / /media/disk/inner rw - ext4 /dev/sdc1 rw\n"
                                               "4 1 8:49 / /media/disk rw - ext4 /dev/sdd1 rw\n");
    // Prefixes end at a slash: "/media/disk2/x" belongs to "/" and "/media/disk/innerx" to mount
    // 4.
    const struct {
        const char* path;
        qint64 mountId;
    } cases[] = {
        {"/home/u", 1},       {"/media/disk2/x", 1}, {"/media/disk", 4}, {"/media/disk/a/b", 4},
        {"/media/disk/inner", 3}, {"/media/disk/innerx", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.entryContaining(QString::fromUtf8(c.path))->mountId, c.mountId) << c.path;
}

// Changes lists mounted points first, then unmounted points, then points whose options changed. A
// new id at an old path, 2 replaced by 5, counts as an unmount and a mount, while a mere change of
// line order reports nothing.
TEST(MountTableWatcherTest, DiffReportsPointsByMountIdentity)
{
    const QByteArray root = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    const QByteArray disk = "2 1 8:17 / /media/disk rw - ext4 /dev/sdb1 rw\n";
    const QByteArray diskAgain = "5 1 8:33 / /media/disk rw - ext4 /dev/sdc1 rw\n";
    const QByteArray ram = "3 1 0:40 / /run/ram rw - tmpfs tmpfs rw\n";
    const QByteArray diskReadOnly = "2 1 8:17 / /media/disk ro - ext4 /dev/sdb1 rw\n";
    // Read-only shows up here in the last field, the file system's own options, while the mount's
    // options stay rw. Either place must report the point as changed.
    const QByteArray diskFileSystemReadOnly = "2 1 8:17 / /media/disk rw - ext4 /dev/sdb1 ro\n";
    using Changes = MountTableWatcher::Changes;
    const auto point = [](const char* text) { return QString::fromUtf8(text); };
    const struct {
        QByteArray before;
        QByteArray after;
        Changes expected;
    } cases[] = {
        {root, root, {}},
        {root, root + disk, {{point("/media/disk")}, {}}},
        {root + disk + ram, root + ram, {{}, {point("/media/disk")}}},
        {root + disk, root + diskAgain, {{point("/media/disk")}, {point("/media/disk")}}},
        {root + disk, root + ram + disk, {{point("/run/ram")}, {}}},
        {root + disk + ram, root, {{}, {point("/media/disk"), point("/run/ram")}}},
        {root + disk, root + diskReadOnly, {{}, {}, {point("/media/disk")}}},
        {root + diskReadOnly, root + disk, {{}, {}, {point("/media/disk")}}},
        {root + disk + ram, root + ram + diskFileSystemReadOnly, {{}, {}, {point("/media/disk")}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MountTableWatcher::diff(MountTable::parse(c.before), MountTable::parse(c.after)), c.expected)
            << c.after.constData();
}

} // namespace
} // namespace lv
