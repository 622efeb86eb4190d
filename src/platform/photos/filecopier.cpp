/*
 * Copies between open descriptors and builds the path-based copies on top of that. A file is
 * opened and checked, its target is created, and the contents are copied; a target created here is
 * removed if a later step fails.
 */
#include "platform/photos/filecopier.h"

#include "platform/core/error.h"
#include "platform/fs/syscalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace lv {

void FileCopier::copy(int sourceFd, int targetFd, const std::function<bool()>& cancelled)
{
    if (const int error = sys::copyContents(sourceFd, targetFd, cancelled)) {
        // Cancellation arrives as an error code and becomes its own exception type, so callers can
        // tell it from a failed copy.
        if (error == ECANCELED)
            throw CancellationError();
        throw Error::posix(error, QStringLiteral("Copying a resource failed"));
    }
}

void FileCopier::copyIntoNewFile(int sourceFd, const QString& targetPath, const std::function<bool()>& cancelled)
{
    FileDescriptor target;
    // O_EXCL refuses an existing target before the clean-up below can apply, so only a file
    // created by this call is ever unlinked.
    if (const int error = sys::openPath(targetPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, target, 0644))
        throw Error::posix(error, QStringLiteral("Cannot create the file"), targetPath);
    try {
        copy(sourceFd, target.get(), cancelled);
    } catch (...) {
        sys::unlinkPath(targetPath);
        throw;
    }
    // Some file systems report a failed write only at close, so the copy counts as done only after
    // this succeeds.
    if (const int error = target.close()) {
        sys::unlinkPath(targetPath);
        throw Error::posix(error, QStringLiteral("Writing the file failed"), targetPath);
    }
}

void FileCopier::copyFile(const QString& sourcePath, const QString& targetPath)
{
    FileDescriptor source;
    // O_NONBLOCK: a FIFO must be refused, not waited on.
    if (const int error = sys::openPath(sourcePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC, source))
        throw Error::posix(error, QStringLiteral("Cannot open the file"), sourcePath);
    struct stat status {};
    // Examines the open descriptor and not the path, so the file checked is the one copied even if
    // the path is replaced meanwhile.
    if (const int error = sys::statDescriptor(source.get(), status))
        throw Error::posix(error, QStringLiteral("Cannot examine the file"), sourcePath);
    if (!S_ISREG(status.st_mode))
        throw Error::posix(EINVAL, QStringLiteral("The file is not a regular file"), sourcePath);
    copyIntoNewFile(source.get(), targetPath);
}

} // namespace lv
