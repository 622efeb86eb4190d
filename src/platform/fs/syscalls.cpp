#include "platform/fs/syscalls.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lv::sys {

namespace {

// Runs `call` until it is not interrupted; 0 on success, else errno.
template <class F>
int retrying(F call)
{
    for (;;) {
        if (call() >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

constexpr qint64 kChunk = 1 << 20;

bool stopping(const std::function<bool()>& shouldStop)
{
    return shouldStop && shouldStop();
}

int readWriteCopy(int source, int destination, const std::function<bool()>& shouldStop)
{
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        if (stopping(shouldStop))
            return ECANCELED;
        ssize_t count = -1;
        if (const int error = retrying([&] { return count = ::read(source, buffer.data(), buffer.size()); }))
            return error;
        if (count == 0)
            return 0;
        if (const int error = writeAll(destination, buffer.constData(), count))
            return error;
    }
}

} // namespace

int openWithoutSymlinksByWalking(const QString& path, int flags, FileDescriptor& descriptor)
{
    const QByteArray bytes = encodedPath(path);
    FileDescriptor folder;
    if (bytes.startsWith('/')) {
        if (const int error = openPath(QStringLiteral("/"), O_PATH | O_DIRECTORY | O_CLOEXEC, folder))
            return error;
    }
    QList<QByteArray> parts = bytes.split('/');
    parts.removeAll(QByteArray());
    if (parts.isEmpty())
        return folder.isValid() ? openAt(folder.get(), ".", flags, descriptor) : ENOENT;
    const int base = folder.isValid() ? folder.get() : AT_FDCWD;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const int at = i == 0 ? base : folder.get();
        FileDescriptor next;
        if (const int error = openAt(at, parts[i], O_PATH | O_NOFOLLOW | O_CLOEXEC, next))
            return error;
        struct stat status {};
        if (const int error = statDescriptor(next.get(), status))
            return error;
        if (S_ISLNK(status.st_mode))
            return ELOOP;
        if (i + 1 < parts.size() && !S_ISDIR(status.st_mode))
            return ENOTDIR;
        if (i + 1 == parts.size())
            return openAt(at, parts[i], flags | O_NOFOLLOW, descriptor);
        folder = std::move(next);
    }
    return ENOENT;
}

QByteArray encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

QString decodedPath(const QByteArray& bytes)
{
    return QFile::decodeName(bytes);
}

int statPath(const QString& path, bool followLinks, struct stat& status)
{
    const QByteArray bytes = encodedPath(path);
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    return retrying([&] { return ::fstatat(AT_FDCWD, bytes.constData(), &status, flags); });
}

int statDescriptor(int descriptor, struct stat& status)
{
    return retrying([&] { return ::fstat(descriptor, &status); });
}

int statAt(int folderDescriptor, const QByteArray& name, struct stat& status)
{
    return retrying([&] { return ::fstatat(folderDescriptor, name.constData(), &status, AT_SYMLINK_NOFOLLOW); });
}

int openPath(const QString& path, int flags, FileDescriptor& descriptor, mode_t mode)
{
    return openAt(AT_FDCWD, encodedPath(path), flags, descriptor, mode);
}

int openAt(int folderDescriptor, const QByteArray& name, int flags, FileDescriptor& descriptor, mode_t mode)
{
    int result = -1;
    const int error = retrying([&] { return result = ::openat(folderDescriptor, name.constData(), flags, mode); });
    if (error == 0)
        descriptor.reset(result);
    return error;
}

int openWithoutSymlinks(const QString& path, int flags, FileDescriptor& descriptor)
{
    const QByteArray bytes = encodedPath(path);
    open_how how {};
    how.flags = static_cast<quint64>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    long result = -1;
    const int error = retrying([&] {
        return result = ::syscall(SYS_openat2, AT_FDCWD, bytes.constData(), &how, sizeof how);
    });
    if (error == ENOSYS)
        return openWithoutSymlinksByWalking(path, flags, descriptor);
    if (error == 0)
        descriptor.reset(static_cast<int>(result));
    return error;
}

int renameNoReplace(const QString& source, const QString& destination)
{
    const QByteArray from = encodedPath(source);
    const QByteArray to = encodedPath(destination);
    return retrying([&] { return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE); });
}

int renameReplacing(const QString& source, const QString& destination)
{
    const QByteArray from = encodedPath(source);
    const QByteArray to = encodedPath(destination);
    return retrying([&] { return ::rename(from.constData(), to.constData()); });
}

int hardLink(const QString& source, const QString& destination)
{
    const QByteArray from = encodedPath(source);
    const QByteArray to = encodedPath(destination);
    return retrying([&] { return ::link(from.constData(), to.constData()); });
}

int unlinkPath(const QString& path)
{
    return unlinkAt(AT_FDCWD, encodedPath(path), false);
}

int unlinkAt(int folderDescriptor, const QByteArray& name, bool isFolder)
{
    return retrying([&] { return ::unlinkat(folderDescriptor, name.constData(), isFolder ? AT_REMOVEDIR : 0); });
}

int makeFolder(const QString& path, mode_t mode)
{
    const QByteArray bytes = encodedPath(path);
    return retrying([&] { return ::mkdir(bytes.constData(), mode); });
}

int readAt(int descriptor, qint64 offset, char* buffer, qint64 length, qint64& done)
{
    done = 0;
    while (done < length) {
        ssize_t count = -1;
        if (const int error = retrying([&] { return count = ::pread(descriptor, buffer + done, length - done, offset + done); }))
            return error;
        if (count == 0)
            break;
        done += count;
    }
    return 0;
}

int readToEnd(int descriptor, QByteArray& contents)
{
    contents.clear();
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        ssize_t count = -1;
        if (const int error = retrying([&] { return count = ::read(descriptor, buffer.data(), buffer.size()); }))
            return error;
        if (count == 0)
            return 0;
        contents.append(buffer.constData(), count);
    }
}

int writeAll(int descriptor, const char* data, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        ssize_t count = -1;
        if (const int error = retrying([&] { return count = ::write(descriptor, data + done, length - done); }))
            return error;
        done += count;
    }
    return 0;
}

int syncDescriptor(int descriptor)
{
    return retrying([&] { return ::fsync(descriptor); });
}

int copyContents(int sourceDescriptor, int destinationDescriptor, const std::function<bool()>& shouldStop)
{
    if (stopping(shouldStop))
        return ECANCELED;
    if (::ioctl(destinationDescriptor, FICLONE, sourceDescriptor) == 0)
        return 0;
    for (;;) {
        if (stopping(shouldStop))
            return ECANCELED;
        ssize_t count = -1;
        const int error = retrying([&] {
            return count = ::copy_file_range(sourceDescriptor, nullptr, destinationDescriptor, nullptr, kChunk, 0);
        });
        if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
            return readWriteCopy(sourceDescriptor, destinationDescriptor, shouldStop);
        if (error != 0 || count == 0)
            return error;
    }
}

int dropCachedPages(int descriptor, qint64 offset, qint64 length)
{
    // posix_fadvise returns the error instead of setting errno.
    return ::posix_fadvise(descriptor, offset, length, POSIX_FADV_DONTNEED);
}

int descriptorPath(int descriptor, QByteArray& path)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    ssize_t count = -1;
    if (const int error = retrying([&] { return count = ::readlink(link.constData(), buffer.data(), buffer.size()); }))
        return error;
    path = buffer.left(count);
    return 0;
}

int listFolder(int folderDescriptor, const std::function<void(const QByteArray& name, quint64 inode)>& visit)
{
    // fdopendir takes over the descriptor it is given, so it gets a duplicate.
    const int duplicate = ::fcntl(folderDescriptor, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return errno;
    DIR* folder = ::fdopendir(duplicate);
    if (!folder) {
        const int error = errno;
        ::close(duplicate);
        return error;
    }
    ::rewinddir(folder);
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            error = errno;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            visit(name, entry->d_ino);
    }
    ::closedir(folder);
    return error;
}

int availableBytes(const QString& path, qint64& bytes)
{
    const QByteArray encoded = encodedPath(path);
    struct statvfs volume {};
    if (const int error = retrying([&] { return ::statvfs(encoded.constData(), &volume); }))
        return error;
    bytes = static_cast<qint64>(volume.f_bavail) * static_cast<qint64>(volume.f_frsize);
    return 0;
}

int volumeIsReachable(const QString& path)
{
    const QByteArray encoded = encodedPath(path);
    struct statvfs volume {};
    return retrying([&] { return ::statvfs(encoded.constData(), &volume); });
}

int setModificationTime(const QString& path, qint64 seconds, qint64 nanoseconds)
{
    const QByteArray encoded = encodedPath(path);
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    return retrying([&] { return ::utimensat(AT_FDCWD, encoded.constData(), times, 0); });
}

int resolvedPath(const QString& path, QString& resolved)
{
    char* bytes = ::realpath(encodedPath(path).constData(), nullptr);
    if (!bytes)
        return errno;
    resolved = decodedPath(QByteArray(bytes));
    ::free(bytes);
    return 0;
}

} // namespace lv::sys
