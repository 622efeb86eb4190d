/*
 * Turns statx results into folder identities and decides whether an item is missing, either from
 * an exception or by asking the file system.
 */
#include "persistence/files/fileitemidentity.h"

#include "platform/core/error.h"
#include "platform/fs/syscalls.h"

#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace lv {

FileItemIdentity FileItemIdentity::folder(const struct statx& status)
{
    FileItemIdentity identity;
    // Joined this way, the number matches what stat reports as st_dev.
    identity.device = static_cast<qint64>(makedev(status.stx_dev_major, status.stx_dev_minor));
    identity.inode = status.stx_ino;
    // Without this bit the file system supplied no birth time, and the field stays empty rather
    // than zero.
    if (status.stx_mask & STATX_BTIME)
        identity.birthNanoseconds = status.stx_btime.tv_sec * qint64(1000000000) + status.stx_btime.tv_nsec;
    return identity;
}

bool FileItemIdentity::isFileNotFound(const std::exception& error)
{
    const auto* failure = dynamic_cast<const Error*>(&error);
    for (; failure; failure = failure->underlying().get()) {
        if (failure->isPosix(ENOENT))
            return true;
    }
    return false;
}

bool FileItemIdentity::isMissingWithExistingParent(const QString& path)
{
    struct stat status {};
    if (sys::statPath(path, false, status) != ENOENT)
        return false;
    struct stat parent {};
    // Links are followed here, so a parent that is a link to a folder counts as existing.
    return sys::statPath(QFileInfo(path).path(), true, parent) == 0 && S_ISDIR(parent.st_mode);
}

} // namespace lv
