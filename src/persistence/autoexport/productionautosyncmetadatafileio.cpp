#include "persistence/autoexport/productionautosyncmetadatafileio.h"

#include "persistence/files/fileioservice.h"
#include "platform/fs/syscalls.h"

#include <QFileInfo>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace lv {

namespace {

// State files are a few kilobytes; anything far larger is not one of ours.
constexpr qint64 kMaximumStateFileBytes = 64 * 1024 * 1024;

} // namespace

ProductionAutoSyncMetadataFileIO::ProductionAutoSyncMetadataFileIO(SyncDescriptor syncDescriptor)
    : m_syncDescriptor(syncDescriptor ? std::move(syncDescriptor) : SyncDescriptor(sys::syncDescriptor))
{
}

// Writes `contents` into a file that must not exist yet; a failed write leaves no file.
void ProductionAutoSyncMetadataFileIO::writeNewFile(const QByteArray& contents, const QString& path) const
{
    FileDescriptor descriptor;
    if (const int error = sys::openPath(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, descriptor, 0644))
        throw FileIOService::posixError(error, path);
    int error = sys::writeAll(descriptor.get(), contents.constData(), contents.size());
    if (error == 0)
        error = m_syncDescriptor(descriptor.get());
    if (error != 0) {
        descriptor.reset();
        sys::unlinkPath(path);
        throw FileIOService::posixError(error, path);
    }
}

// A replaced file's new name is durable only once its folder is synced. Some network
// and FUSE file systems cannot sync a folder (EINVAL): what they keep is theirs to decide.
void ProductionAutoSyncMetadataFileIO::synchronizeFolderOf(const QString& path) const
{
    const QString folder = QFileInfo(path).path();
    FileDescriptor descriptor;
    int error = sys::openPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, descriptor);
    if (error == 0)
        error = m_syncDescriptor(descriptor.get());
    if (error != 0 && error != EINVAL)
        throw FileIOService::posixError(error, folder);
}

std::optional<QByteArray> ProductionAutoSyncMetadataFileIO::read(const QString& path) const
{
    // Non-blocking and regular files only, so a FIFO or a device in a state file's
    // place cannot stall or flood the reader.
    FileDescriptor descriptor;
    int error = sys::openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, descriptor);
    struct stat status {};
    if (error == 0)
        error = sys::statDescriptor(descriptor.get(), status);
    if (error == 0 && !S_ISREG(status.st_mode))
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    if (error == 0 && status.st_size > kMaximumStateFileBytes)
        error = EFBIG;
    QByteArray contents;
    if (error == 0)
        error = sys::readToEnd(descriptor.get(), contents);
    if (error == 0 && contents.size() > kMaximumStateFileBytes)
        error = EFBIG;
    if (error == 0)
        return contents;
    // Only a path where nothing at all exists is missing; a dangling link is an error.
    if (error == ENOENT && sys::statPath(path, false, status) == ENOENT)
        return std::nullopt;
    throw FileIOService::posixError(error, path);
}

void ProductionAutoSyncMetadataFileIO::replace(const QByteArray& contents, const QString& path) const
{
    const QString temporary = path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    writeNewFile(contents, temporary);
    if (const int error = sys::renameReplacing(temporary, path)) {
        sys::unlinkPath(temporary);
        throw FileIOService::posixError(error, path);
    }
    synchronizeFolderOf(path);
}

void ProductionAutoSyncMetadataFileIO::write(const QByteArray& contents, const QString& path) const
{
    writeNewFile(contents, path);
}

void ProductionAutoSyncMetadataFileIO::rename(const QString& path, const QString& newPath) const
{
    int error = sys::renameNoReplace(path, newPath);
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        // A volume without exclusive rename: a second name, then the first one goes.
        error = sys::hardLink(path, newPath);
        if (error == 0)
            error = sys::unlinkPath(path);
    }
    if (error != 0)
        throw FileIOService::posixError(error, path);
}

void ProductionAutoSyncMetadataFileIO::createFolders(const QString& path) const
{
    if (const int error = sys::makeFolders(path))
        throw FileIOService::posixError(error, path);
}

std::optional<AutoSyncFileStamp> ProductionAutoSyncMetadataFileIO::stamp(const QString& path) const
{
    struct stat status {};
    if (sys::statPath(path, false, status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const auto nanoseconds = [](const timespec& time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
    return AutoSyncFileStamp{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                             nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

} // namespace lv
