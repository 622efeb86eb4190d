#include "platform/system/folderbookmark.h"

#include "platform/core/error.h"
#include "platform/core/json.h"
#include "platform/fs/syscalls.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>

namespace lv {

namespace {

constexpr qint64 kVersion = 1;

const QString kVersionKey = QStringLiteral("version");
const QString kPathKey = QStringLiteral("path");
const QString kDeviceKey = QStringLiteral("device");
const QString kInodeKey = QStringLiteral("inode");
const QString kVolumeUUIDKey = QStringLiteral("volumeUUID");
const QString kMountRootKey = QStringLiteral("mountRoot");
const QString kMountSourceKey = QStringLiteral("mountSource");
const QString kMountTypeKey = QStringLiteral("mountType");
const QString kPathBelowRootKey = QStringLiteral("pathBelowRoot");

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

std::optional<quint64> folderInode(const QString& path)
{
    struct stat status {};
    if (sys::statPath(path, true, status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return status.st_ino;
}

} // namespace

struct FolderBookmark::Recorded {
    QString path;
    qint64 device = 0;
    quint64 inode = 0;
    std::optional<QString> volumeUUID;
    QString mountRoot;
    QString mountSource;
    QString mountType;
    QString pathBelowRoot;

    // The UUID names the volume where there is one: device numbers change when a drive is plugged in again.
    bool isOn(const VolumeInfo::Volume& volume) const
    {
        if (volumeUUID)
            return volume.uuid == volumeUUID;
        return volume.source == mountSource && volume.type == mountType;
    }

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, kVersionKey, kVersion);
        json::put(object, kPathKey, path);
        json::put(object, kDeviceKey, device);
        json::put(object, kInodeKey, inode);
        json::putOptional(object, kVolumeUUIDKey, volumeUUID);
        json::put(object, kMountRootKey, mountRoot);
        json::put(object, kMountSourceKey, mountSource);
        json::put(object, kMountTypeKey, mountType);
        json::put(object, kPathBelowRootKey, pathBelowRoot);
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
                json::optional<QString>(object, kVolumeUUIDKey),
                json::required<QString>(object, kMountRootKey),
                json::required<QString>(object, kMountSourceKey),
                json::required<QString>(object, kMountTypeKey),
                json::required<QString>(object, kPathBelowRootKey)};
    }
};

FolderBookmark::FolderBookmark(std::shared_ptr<const VolumeInfo> volumes)
    : m_volumes(std::move(volumes))
{
}

QByteArray FolderBookmark::create(const QString& folder) const
{
    struct stat status {};
    if (const int error = sys::statPath(folder, true, status))
        throw Error::posix(error, {}, folder);
    if (!S_ISDIR(status.st_mode))
        throw Error::posix(ENOTDIR, {}, folder);
    QString path;
    if (const int error = sys::canonicalPath(folder, path))
        throw Error::posix(error, {}, folder);
    const VolumeInfo::Volume volume = m_volumes->volumeOf(path);
    const Recorded recorded{path,        static_cast<qint64>(status.st_dev), status.st_ino, volume.uuid,
                            volume.mountRoot, volume.source, volume.type, pathBelow(path, volume.mountRoot)};
    return json::encode(recorded.toJson());
}

FolderBookmark::Resolution FolderBookmark::resolve(const QByteArray& bookmark) const
{
    const Recorded recorded = Recorded::fromJson(json::decode(bookmark));
    if (const auto path = matchAt(recorded.path, recorded))
        return {*path, false};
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
    if (folderInode(path) != recorded.inode)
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
        if (found || inode != recorded.inode)
            return;
        found = matchAt(QDir(parent).filePath(sys::decodedPath(name)), recorded);
    });
    return found;
}

} // namespace lv
