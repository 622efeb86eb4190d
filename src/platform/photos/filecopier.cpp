#include "platform/photos/filecopier.h"

#include "platform/core/error.h"
#include "platform/fs/syscalls.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lv {

void FileCopier::copy(int sourceFd, int targetFd, const std::function<bool()>& cancelled)
{
    if (const int error = sys::copyContents(sourceFd, targetFd, cancelled)) {
        if (error == ECANCELED)
            throw CancellationError();
        throw Error::posix(error, QStringLiteral("Copying a resource failed"));
    }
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
