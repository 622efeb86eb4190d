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
    // Creates `targetPath` (O_CREAT|O_EXCL) and copies the open source into it; a
    // failure, also one that only shows when the file is closed, removes it again.
    static void copyIntoNewFile(int sourceFd, const QString& targetPath, const std::function<bool()>& cancelled = {});
};

} // namespace lv
