#include "platform/system/folderbookmark.h"

#include "platform/core/error.h"
#include "platform/core/json.h"
#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"
#include "platform/system/foldermark.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace lv {

namespace {

constexpr qint64 kVersion = 1;

const QString kVersionKey = QStringLiteral("version");
const QString kPathKey = QStringLiteral("path");
const QString kDeviceKey = QStringLiteral("device");
const QString kInodeKey = QStringLiteral("inode");
const QString kBirthTimeKey = QStringLiteral("birthTime");
const QString kVolumeUUIDKey = QStringLiteral("volumeUUID");
const QString kMountRootKey = QStringLiteral("mountRoot");
const QString kMountSourceKey = QStringLiteral("mountSource");
const QString kMountTypeKey = QStringLiteral("mountType");
const QString kPathBelowRootKey = QStringLiteral("pathBelowRoot");
const QString kFolderMarkKey = QStringLiteral("folderMark");

const Logger& logger()
{
    static const Logger instance(QStringLiteral("FolderBookmark"));
    return instance;
}

// The mark of a folder on a volume that numbers its inodes anew at each mount; none elsewhere,
// and none where the folder cannot be marked (it is then known by its inode, as elsewhere).
std::optional<QString> markOf(const QString& folder, const QString& fileSystemType)
{
    if (VolumeInfo::keepsInodeNumbers(fileSystemType))
        return std::nullopt;
    try {
        return FolderMark::readOrMake(folder);
    } catch (const Error& error) {
        logger().error("Could not mark %{private,mask.hash}s: %{public}s", folder, error.description());
        return std::nullopt;
    }
}

// The path inside its mount, always beginning with "/".
QString pathBelow(const QString& path, const QString& mountRoot)
{
    if (mountRoot == u"/")
        return path;
    const QString below = path.mid(mountRoot.size());
    return below.isEmpty() ? QStringLiteral("/") : below;
}

QString joined(const QString& mountRoot, const QString& below)
{
    if (below == u"/")
        return mountRoot;
    return mountRoot == u"/" ? below : mountRoot + below;
}

struct FolderStatus {
    qint64 device = 0;
    quint64 inode = 0;
    // Nanoseconds since 1970, where the file system keeps a birth time.
    std::optional<qint64> birthTime;
};

// 0 or the errno value; ENOTDIR for anything but a folder.
int readFolderStatus(const QString& path, FolderStatus& folder)
{
    struct statx status {};
    if (const int error = sys::statxPath(path, true, status))
        return error;
    if (!S_ISDIR(status.stx_mode))
        return ENOTDIR;
    folder = {static_cast<qint64>(makedev(status.stx_dev_major, status.stx_dev_minor)), status.stx_ino, std::nullopt};
    if (status.stx_mask & STATX_BTIME)
        folder.birthTime = status.stx_btime.tv_sec * qint64(1000000000) + status.stx_btime.tv_nsec;
    return 0;
}

} // namespace

struct FolderBookmark::Recorded {
    QString path;
    qint64 device = 0;
    quint64 inode = 0;
    // Absent in bookmarks made before it was recorded, and where the file system keeps none.
    std::optional<qint64> birthTime;
    std::optional<QString> volumeUUID;
    QString mountRoot;
    QString mountSource;
    QString mountType;
    QString pathBelowRoot;
    // The folder's own id, where its volume does not keep inode numbers.
    std::optional<QString> folderMark;

    // Its volume keeps no inode numbers and it holds no mark yet: a bookmark made again marks it.
    bool lacksMark() const { return !folderMark && !VolumeInfo::keepsInodeNumbers(mountType); }

    // The UUID names the volume where there is one: device numbers change when a drive is plugged in again.
    bool isOn(const VolumeInfo::Volume& volume) const
    {
        if (volumeUUID)
            return volume.uuid == volumeUUID;
        return volume.source == mountSource && volume.type == mountType;
    }

    // An inode number is reused for a folder made after the recorded one was removed;
    // its birth time tells them apart where both are known. A marked folder is known
    // by its mark alone, since its volume numbers inodes anew at each mount.
    bool isFolder(const QString& path, const FolderStatus& status) const
    {
        if (folderMark)
            return FolderMark::read(path) == folderMark;
        return status.inode == inode && (!birthTime || !status.birthTime || status.birthTime == birthTime);
    }

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, kVersionKey, kVersion);
        json::put(object, kPathKey, path);
        json::put(object, kDeviceKey, device);
        json::put(object, kInodeKey, inode);
        json::putOptional(object, kBirthTimeKey, birthTime);
        json::putOptional(object, kVolumeUUIDKey, volumeUUID);
        json::put(object, kMountRootKey, mountRoot);
        json::put(object, kMountSourceKey, mountSource);
        json::put(object, kMountTypeKey, mountType);
        json::put(object, kPathBelowRootKey, pathBelowRoot);
        json::putOptional(object, kFolderMarkKey, folderMark);
        return object;
    }

    static Recorded fromJson(const QJsonValue& value)
    {
        const QJsonObject object = json::asObject(value);
        if (json::required<qint64>(object, kVersionKey) != kVersion)
            throw json::DecodingError(QStringLiteral("Unknown bookmark version"));
        return {json::required<QString>(object, kPathKey),
                json::required<qint64>(object, kDeviceKey),
                json::required<quint64>(object, kInodeKey),
                json::optional<qint64>(object, kBirthTimeKey),
                json::optional<QString>(object, kVolumeUUIDKey),
                json::required<QString>(object, kMountRootKey),
                json::required<QString>(object, kMountSourceKey),
                json::required<QString>(object, kMountTypeKey),
                json::required<QString>(object, kPathBelowRootKey),
                json::optional<QString>(object, kFolderMarkKey)};
    }
};

FolderBookmark::FolderBookmark(std::shared_ptr<const VolumeInfo> volumes)
    : m_volumes(std::move(volumes))
{
}

QByteArray FolderBookmark::create(const QString& folder) const
{
    FolderStatus status;
    if (const int error = readFolderStatus(folder, status))
        throw Error::posix(error, {}, folder);
    QString path;
    if (const int error = sys::canonicalPath(folder, path))
        throw Error::posix(error, {}, folder);
    const VolumeInfo::Volume volume = m_volumes->volumeOf(path);
    const Recorded recorded{path,          status.device,     status.inode,   status.birthTime,
                            volume.uuid,   volume.mountRoot,  volume.source,  volume.type,
                            pathBelow(path, volume.mountRoot), markOf(path, volume.type)};
    return json::encode(recorded.toJson());
}

FolderBookmark::Resolution FolderBookmark::resolve(const QByteArray& bookmark) const
{
    const Recorded recorded = Recorded::fromJson(json::decode(bookmark));
    if (const auto path = matchAt(recorded.path, recorded))
        return {*path, recorded.lacksMark()};
    if (const auto path = remounted(recorded))
        return {*path, true};
    if (const auto path = renamedInPlace(recorded))
        return {*path, true};
    throw Error::posix(ENOENT, QStringLiteral("The remembered folder was not found"), recorded.path);
}

bool FolderBookmark::startAccessing(const QString&) const
{
    return true;
}

void FolderBookmark::stopAccessing(const QString&) const {}

std::optional<QString> FolderBookmark::matchAt(const QString& path, const Recorded& recorded) const
{
    FolderStatus status;
    if (readFolderStatus(path, status) != 0 || !recorded.isFolder(path, status))
        return std::nullopt;
    try {
        if (recorded.isOn(m_volumes->volumeOf(path)))
            return path;
    } catch (const Error&) {
    }
    return std::nullopt;
}

std::optional<QString> FolderBookmark::remounted(const Recorded& recorded) const
{
    for (const VolumeInfo::Volume& volume : m_volumes->volumes()) {
        if (volume.mountRoot == recorded.mountRoot || !recorded.isOn(volume))
            continue;
        if (const auto path = matchAt(joined(volume.mountRoot, recorded.pathBelowRoot), recorded))
            return path;
    }
    return std::nullopt;
}

// Linux has no unprivileged lookup by inode, so only the recorded parent is searched.
std::optional<QString> FolderBookmark::renamedInPlace(const Recorded& recorded) const
{
    const QString parent = QFileInfo(recorded.path).path();
    FileDescriptor folder;
    if (recorded.path == u"/" || sys::openPath(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder) != 0)
        return std::nullopt;
    std::optional<QString> found;
    sys::listFolder(folder.get(), [&](const QByteArray& name, quint64 inode) {
        if (found || (!recorded.folderMark && inode != recorded.inode))
            return;
        found = matchAt(QDir(parent).filePath(sys::decodedPath(name)), recorded);
    });
    return found;
}

} // namespace lv
