#include "platform/media/newfile.h"

#include "platform/media/mediaerror.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lv {

void writeNewFile(const QString& path, const QByteArray& data)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    const int fd = ::open(encodedPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw MediaError::io(MediaError::unwritable, errno, QStringLiteral("The file cannot be created."), path);
    qsizetype written = 0;
    int failure = 0;
    while (written < data.size() && failure == 0) {
        const ssize_t count = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (count < 0 && errno != EINTR)
            failure = errno;
        else if (count > 0)
            written += count;
    }
    if (::close(fd) != 0 && failure == 0 && errno != EINTR)
        failure = errno;
    if (failure != 0) {
        ::unlink(encodedPath.constData());
        throw MediaError::io(MediaError::unwritable, failure, QStringLiteral("The file cannot be written."), path);
    }
}

} // namespace lv
