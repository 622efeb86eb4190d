/*
 * Opens a path, then lets the constructor judge the open descriptor, so the regular-file check and
 * later reads concern the same file even if the path is replaced meanwhile.
 */
#include "platform/media/mediafile.h"

#include "platform/fs/syscalls.h"
#include "platform/media/mediaerror.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace lv {

MediaFile MediaFile::open(const QString& path)
{
    FileDescriptor descriptor;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    if (const int error = sys::openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, descriptor))
        throw MediaError::io(MediaError::unreadable, error, QStringLiteral("The file cannot be opened."), path);
    return MediaFile(std::move(descriptor), path);
}

MediaFile::MediaFile(FileDescriptor descriptor, QString path)
    : m_descriptor(std::move(descriptor))
    , m_path(std::move(path))
{
    struct stat status {};
    if (const int error = sys::statDescriptor(m_descriptor.get(), status))
        throw MediaError::io(MediaError::unreadable, error, QStringLiteral("The file cannot be examined."), m_path);
    // Since O_NONBLOCK lets a FIFO open at once, this is the step that turns it away.
    if (!S_ISREG(status.st_mode))
        throw MediaError(MediaError::unreadable, QStringLiteral("The file is not a regular file."), m_path);
    m_size = status.st_size;
}

QByteArray MediaFile::accessPath() const
{
    return "/proc/self/fd/" + QByteArray::number(m_descriptor.get());
}

QByteArray MediaFile::header(qint64 length) const
{
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    if (const int error = sys::readAt(m_descriptor.get(), 0, bytes.data(), length, done))
        throw MediaError::io(MediaError::unreadable, error, QStringLiteral("The file cannot be read."), m_path);
    // readAt() reports the bytes it got in `done`; cutting there drops the uninitialized tail. A
    // 10-byte file asked for 32 bytes gives 10, an empty file none.
    bytes.truncate(done);
    return bytes;
}

} // namespace lv
