/*
 * Joins three sources to describe volumes: the mount table, the kernel's mount id for a path, and
 * the folder of UUID links. A lookup resolves the path, picks its table entry and passes that to
 * describe(), which searches the links for the entry's device. Table and links are read afresh on
 * each call, so nothing goes stale between calls.
 */
#include "platform/system/volumeinfo.h"

#include "platform/core/error.h"
#include "platform/fs/syscalls.h"

#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

namespace lv {

namespace {

// File systems whose source is no block device, so no UUID link can name them.
bool mayHaveUuid(const QString& type)
{
    // "fuseblk" is left out on purpose of this set, since it sits on a block device and can have a
    // UUID; "fuse.sshfs" is caught by the prefix test.
    static const QSet<QString> withoutDevice{
        QStringLiteral("tmpfs"), QStringLiteral("ramfs"),  QStringLiteral("overlay"), QStringLiteral("nfs"),
        QStringLiteral("nfs4"),  QStringLiteral("cifs"),   QStringLiteral("smb3"),    QStringLiteral("smbfs"),
        QStringLiteral("9p"),    QStringLiteral("afs"),    QStringLiteral("ceph"),    QStringLiteral("fuse")};
    return !withoutDevice.contains(type) && !type.startsWith(u"fuse.");
}

std::optional<QString> realPath(const QString& path)
{
    QString resolved;
    if (sys::canonicalPath(path, resolved) != 0)
        return std::nullopt;
    return resolved;
}

} // namespace

bool VolumeInfo::keepsInodeNumbers(const QString& fileSystemType)
{
    // Unlike in mayHaveUuid(), "fuseblk" belongs here: having a block device says nothing about
    // stable inode numbers.
    static const QSet<QString> renumbering{
        QStringLiteral("vfat"),  QStringLiteral("msdos"), QStringLiteral("fat"),   QStringLiteral("exfat"),
        QStringLiteral("fuseblk"), QStringLiteral("fuse"), QStringLiteral("nfs"),  QStringLiteral("nfs4"),
        QStringLiteral("cifs"),  QStringLiteral("smb3"),  QStringLiteral("smbfs"), QStringLiteral("9p")};
    return !renumbering.contains(fileSystemType) && !fileSystemType.startsWith(u"fuse.");
}

std::optional<qint64> VolumeInfo::systemMountId(const QString& path)
{
    struct statx status {};
    const QByteArray bytes = sys::encodedPath(path);
    // A kernel that does not know the requested field still succeeds but leaves its bit out of
    // stx_mask, so both must be checked before stx_mnt_id is used.
    if (::statx(AT_FDCWD, bytes.constData(), 0, STATX_MNT_ID, &status) != 0 || !(status.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return static_cast<qint64>(status.stx_mnt_id);
}

VolumeInfo::VolumeInfo()
    : VolumeInfo(Sources{})
{
}

VolumeInfo::VolumeInfo(Sources sources)
    : m_sources(std::move(sources))
{
}

VolumeInfo::Volume VolumeInfo::volumeOf(const QString& path) const
{
    QString resolved;
    // Links must be resolved first, because the fallback below compares the path with mount
    // points.
    if (const int error = sys::canonicalPath(path, resolved))
        throw Error::posix(error, {}, path);
    const MountTable table = MountTable::read(m_sources.mountTablePath);
    const MountTable::Entry* entry = nullptr;
    if (const std::optional<qint64> mountId = m_sources.mountIdOf(resolved))
        entry = table.entryWithId(*mountId);
    // Reached when no id is known or when the table does not list it.
    if (!entry)
        entry = table.entryContaining(resolved);
    if (!entry)
        throw Error::posix(ENOENT, {}, path);
    return describe(*entry, uuidLinks());
}

QList<VolumeInfo::Volume> VolumeInfo::volumes() const
{
    const MountTable table = MountTable::read(m_sources.mountTablePath);
    // Read once for the whole list rather than for each mount.
    const QList<UuidLink> links = uuidLinks();
    QList<Volume> volumes;
    for (const MountTable::Entry& entry : table.entries)
        volumes.append(describe(entry, links));
    return volumes;
}

QList<VolumeInfo::UuidLink> VolumeInfo::uuidLinks() const
{
    QList<UuidLink> links;
    FileDescriptor folder;
    // Without the folder the list stays empty and volumes simply have no UUID; this is not an
    // error.
    if (sys::openPath(m_sources.byUuidFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder) != 0)
        return links;
    sys::listFolder(folder.get(), [&](const QByteArray& name, quint64) {
        const QString linkPath = m_sources.byUuidFolder + u'/' + sys::decodedPath(name);
        // A link that cannot be resolved gets an empty target, which never equals a resolved
        // source path.
        UuidLink link{sys::decodedPath(name), realPath(linkPath).value_or(QString()), 0};
        struct stat status {};
        if (sys::statPath(linkPath, true, status) == 0 && S_ISBLK(status.st_mode))
            link.device = status.st_rdev;
        // st_rdev is the number of the device the node stands for, while st_dev would be that of
        // the file system holding the node. Device stays 0, meaning unknown, when the target is no
        // block device.
        links.append(link);
    });
    return links;
}

VolumeInfo::Volume VolumeInfo::describe(const MountTable::Entry& entry, const QList<UuidLink>& links) const
{
    // The initialisers follow the field order of Volume.
    Volume volume{entry.mountId, entry.mountPoint, entry.type, entry.source, std::nullopt};
    if (!mayHaveUuid(entry.type))
        return volume;
    const std::optional<QString> source = entry.source.startsWith(u'/') ? realPath(entry.source) : std::nullopt;
    for (const UuidLink& link : links) {
        // Either match is enough. The device number works when the source is not a usable path;
        // the resolved path works when the mount reports another number, as Btrfs does. A source
        // /dev/mapper/root and a link to ../../dm-0 can both resolve to /dev/dm-0.
        if ((link.device != 0 && link.device == entry.device) || (source && link.target == *source)) {
            volume.uuid = link.name;
            break;
        }
    }
    return volume;
}

} // namespace lv
