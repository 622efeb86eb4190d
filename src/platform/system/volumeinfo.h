#pragma once

#include "platform/system/mounttable.h"

#include <QList>
#include <QString>

#include <functional>

#include <optional>

namespace lv {

// Which mounted volume a path lies on, and the volume's UUID where it has one.
class VolumeInfo {
public:
    struct Volume {
        qint64 mountId = 0;
        QString mountRoot;
        QString type;
        QString source;
        // The /dev/disk/by-uuid name of the mount's source device; none for
        // memory, overlay, network and FUSE file systems.
        std::optional<QString> uuid;

        friend bool operator==(const Volume&, const Volume&) = default;
    };

    // Where the mount table and the UUID links are read, and how a path's mount
    // id is learnt; tests give their own.
    struct Sources {
        QString mountTablePath = QStringLiteral("/proc/self/mountinfo");
        QString byUuidFolder = QStringLiteral("/dev/disk/by-uuid");
        std::function<std::optional<qint64>(const QString& path)> mountIdOf = &VolumeInfo::systemMountId;
    };

    VolumeInfo();
    explicit VolumeInfo(Sources sources);

    // The volume of an existing path (links followed): its mount by mount id,
    // else the mount with the longest point containing it. Throws a POSIX error.
    Volume volumeOf(const QString& path) const;
    // Every mount listed now, in table order.
    QList<Volume> volumes() const;

    // Whether a file system gives a file the same inode number at every mount:
    // not the FAT family, exFAT, FUSE (the driver numbers what it is asked
    // about) or network file systems.
    static bool keepsInodeNumbers(const QString& fileSystemType);
    // The mount id statx reports for a path; absent where the kernel gives none.
    static std::optional<qint64> systemMountId(const QString& path);

private:
    struct UuidLink {
        QString name;
        QString target;
        dev_t device = 0;
    };

    QList<UuidLink> uuidLinks() const;
    Volume describe(const MountTable::Entry& entry, const QList<UuidLink>& links) const;

    Sources m_sources;
};

} // namespace lv
