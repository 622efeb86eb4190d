/*
 * Creates the file exclusively, writes and closes it, and removes it again if either of the last
 * two steps fails.
 */
#include "platform/media/newfile.h"

#include "platform/fs/filedescriptor.h"
#include "platform/fs/syscalls.h"
#include "platform/media/mediaerror.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lv {

void writeNewFile(const QString& path, const QByteArray& data)
{
    FileDescriptor file;
    // Throws before the cleanup below is reachable, so a file that already existed is not removed.
    if (const int error = sys::openPath(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file, 0644))
        throw MediaError::io(MediaError::unwritable, error, QStringLiteral("The file cannot be created."), path);
    int error = sys::writeAll(file.get(), data.constData(), data.size());
    // A share may only report a failed write when the file is closed.
    if (const int closed = file.close(); error == 0)
        error = closed;
    if (error != 0) {
        sys::unlinkPath(path);
        throw MediaError::io(MediaError::unwritable, error, QStringLiteral("The file cannot be written."), path);
    }
}

} // namespace lv
