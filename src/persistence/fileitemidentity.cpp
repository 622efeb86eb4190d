/*
 * Answers whether an error or a path means that a file is missing.
 */
#include "persistence/fileitemidentity.h"

#include "platform/core/error.h"
#include "platform/fs/syscalls.h"

#include <QFileInfo>

#include <cerrno>

namespace lv {

bool FileItemIdentity::isFileNotFound(const std::exception& error)
{
    const auto* failure = dynamic_cast<const Error*>(&error);
    // An exception that is not an Error leaves the pointer null, skips the loop and gives false.
    for (; failure; failure = failure->underlying().get()) {
        if (failure->isPosix(ENOENT))
            return true;
    }
    return false;
}

bool FileItemIdentity::isMissingWithExistingParent(const QString& path)
{
    struct stat status {};
    // The link itself is examined, so a dangling link counts as present; for the parent, links are
    // followed.
    if (sys::statPath(path, false, status) != ENOENT)
        return false;
    struct stat parent {};
    return sys::statPath(QFileInfo(path).path(), true, parent) == 0 && S_ISDIR(parent.st_mode);
}

} // namespace lv
