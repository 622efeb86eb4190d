/*
 * Derives limits from the file system type of the mount that holds a path. A lookup asks statx for
 * the mount id and device, tries a shared cache under a mutex, and on a miss reads the mount table
 * and passes the type to forType().
 */
#include "platform/system/volumelimits.h"

#include "platform/fs/syscalls.h"
#include "platform/system/mounttable.h"

#include <QHash>
#include <QPair>
#include <QStringList>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace lv {

VolumeLimits VolumeLimits::forType(const QString& fileSystemType)
{
    static const QStringList fat{QStringLiteral("vfat"), QStringLiteral("msdos"), QStringLiteral("fat"),
                                 QStringLiteral("umsdos")};
    static const QStringList portable{QStringLiteral("exfat"), QStringLiteral("ntfs"), QStringLiteral("ntfs3"),
                                      QStringLiteral("fuseblk"), QStringLiteral("fuse.exfat"),
                                      QStringLiteral("fuse.ntfs-3g")};
    const QString type = fileSystemType.toLower();
    // FAT stores sizes in 32 bits, so the limit is 4294967295 bytes, one below 4 GiB.
    if (fat.contains(type))
        return {true, kFatLargestFile, 2};
    // An unknown type gets false, 0 and 0, which means no limits.
    return {portable.contains(type), 0, 0};
}

// Kept per mount id and device: an id freed by an unmount may be given to another mount.
VolumeLimits VolumeLimits::of(const QString& path)
{
    static std::mutex mutex;
    static QHash<QPair<qint64, quint64>, VolumeLimits> byMount;
    struct statx status {};
    const QByteArray bytes = sys::encodedPath(path);
    if (::statx(AT_FDCWD, bytes.constData(), 0, STATX_MNT_ID, &status) != 0 || !(status.stx_mask & STATX_MNT_ID))
        return {};
    const QPair<qint64, quint64> mount(static_cast<qint64>(status.stx_mnt_id),
                                       makedev(status.stx_dev_major, status.stx_dev_minor));
    {
        // Held only for the lookup, so reading the mount table does not block other threads. Two
        // threads may both miss and insert the same mount; the second insert replaces the first.
        const std::lock_guard lock(mutex);
        if (const auto known = byMount.constFind(mount); known != byMount.cend())
            return *known;
    }
    VolumeLimits limits;
    try {
        const MountTable table = MountTable::read(QStringLiteral("/proc/self/mountinfo"));
        const MountTable::Entry* entry = table.entryWithId(mount.first);
        if (!entry)
            return {};
        limits = forType(entry->type);
    } catch (const std::exception&) {
        // Failures return before the insert, so they are not cached and the next call tries again.
        return {};
    }
    const std::lock_guard lock(mutex);
    byMount.insert(mount, limits);
    return limits;
}

} // namespace lv
