#include "platform/photos/filecopier.h"

#include "platform/core/error.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace lv {

namespace {

constexpr size_t kChunk = 8 * 1024 * 1024;

void checkCancelled(const std::function<bool()>& cancelled)
{
    if (cancelled && cancelled())
        throw CancellationError();
}

bool isUnsupported(int error)
{
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL || error == ENOTTY
        || error == EBADF || error == ETXTBSY;
}

// False when the kernel cannot copy between these files at all.
bool copyInKernel(int sourceFd, int targetFd, const std::function<bool()>& cancelled)
{
    bool copiedAny = false;
    for (;;) {
        checkCancelled(cancelled);
        const ssize_t copied = ::copy_file_range(sourceFd, nullptr, targetFd, nullptr, kChunk, 0);
        if (copied == 0)
            return true;
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            if (!copiedAny && isUnsupported(errno))
                return false;
            throw Error::posix(errno, QStringLiteral("Copying a resource failed"));
        }
        copiedAny = true;
    }
}

void copyByReading(int sourceFd, int targetFd, const std::function<bool()>& cancelled)
{
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        checkCancelled(cancelled);
        const ssize_t read = ::read(sourceFd, buffer.data(), size_t(buffer.size()));
        if (read == 0)
            return;
        if (read < 0) {
            if (errno == EINTR)
                continue;
            throw Error::posix(errno, QStringLiteral("Reading a resource failed"));
        }
        for (ssize_t written = 0; written < read;) {
            const ssize_t result = ::write(targetFd, buffer.constData() + written, size_t(read - written));
            if (result < 0) {
                if (errno == EINTR)
                    continue;
                throw Error::posix(errno, QStringLiteral("Writing a resource failed"));
            }
            written += result;
        }
    }
}

} // namespace

void FileCopier::copy(int sourceFd, int targetFd, const std::function<bool()>& cancelled)
{
    checkCancelled(cancelled);
    if (::ioctl(targetFd, FICLONE, sourceFd) == 0)
        return;
    if (!copyInKernel(sourceFd, targetFd, cancelled))
        copyByReading(sourceFd, targetFd, cancelled);
}

FileDescriptor FileCopier::createExclusive(const QString& path)
{
    FileDescriptor target(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!target.isValid())
        throw Error::posix(errno, QStringLiteral("Cannot create the file"), path);
    return target;
}

void FileCopier::copyFile(const QString& sourcePath, const QString& targetPath)
{
    FileDescriptor source(::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC));
    if (!source.isValid())
        throw Error::posix(errno, QStringLiteral("Cannot open the file"), sourcePath);
    FileDescriptor target = createExclusive(targetPath);
    try {
        copy(source.get(), target.get());
    } catch (...) {
        ::unlink(QFile::encodeName(targetPath).constData());
        throw;
    }
}

} // namespace lv
