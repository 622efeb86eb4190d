#include "platform/system/volumelimits.h"

#include "platform/system/mounttable.h"
#include "platform/system/volumeinfo.h"

#include <QHash>
#include <QStringList>

#include <mutex>

namespace lv {

VolumeLimits VolumeLimits::forType(const QString& fileSystemType)
{
    static const QStringList fat{QStringLiteral("vfat"), QStringLiteral("msdos"), QStringLiteral("fat"),
                                 QStringLiteral("umsdos")};
    static const QStringList portable{QStringLiteral("exfat"), QStringLiteral("ntfs"), QStringLiteral("ntfs3"),
                                      QStringLiteral("fuseblk"), QStringLiteral("fuse.exfat"),
                                      QStringLiteral("fuse.ntfs-3g")};
    const QString type = fileSystemType.toLower();
    if (fat.contains(type))
        return {true, kFatLargestFile, 2};
    return {portable.contains(type), 0, 0};
}

VolumeLimits VolumeLimits::of(const QString& path)
{
    static std::mutex mutex;
    static QHash<qint64, VolumeLimits> byMount;
    const std::optional<qint64> mountId = VolumeInfo::systemMountId(path);
    if (!mountId)
        return {};
    {
        const std::lock_guard lock(mutex);
        if (const auto known = byMount.constFind(*mountId); known != byMount.cend())
            return *known;
    }
    VolumeLimits limits;
    try {
        const MountTable table = MountTable::read(QStringLiteral("/proc/self/mountinfo"));
        if (const MountTable::Entry* entry = table.entryWithId(*mountId))
            limits = forType(entry->type);
        else
            return {};
    } catch (const std::exception&) {
        return {};
    }
    const std::lock_guard lock(mutex);
    byMount.insert(*mountId, limits);
    return limits;
}

} // namespace lv
