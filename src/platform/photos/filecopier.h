#pragma once

#include "platform/fs/filedescriptor.h"

#include <QString>

#include <functional>

namespace lv {

// Copies file contents by the fastest route the file systems allow: a reflink,
// else copy_file_range, else reads and writes. Failures throw POSIX errors.
class FileCopier {
public:
    // `cancelled` is asked between chunks; a true answer throws CancellationError.
    static void copy(int sourceFd, int targetFd, const std::function<bool()>& cancelled = {});
    // Creates `targetPath` (O_CREAT|O_EXCL) and copies `sourcePath`, which must
    // be a regular file, into it; removes it again on failure.
    static void copyFile(const QString& sourcePath, const QString& targetPath);
    // A new file that must not exist yet.
    static FileDescriptor createExclusive(const QString& path);
};

} // namespace lv
