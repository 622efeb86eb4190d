#pragma once

#include "platform/fs/syscalls.h"

#include <QDir>
#include <QString>

namespace lv::test {

// `rm -rf folder; mkdir folder` until the new folder has the old one's inode
// number, as ext4 often gives it. False when the file system never reused it.
inline bool remakeFolderUnderItsInode(const QString& folder)
{
    struct stat before {};
    if (sys::statPath(folder, true, before) != 0)
        return false;
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (!QDir(folder).removeRecursively() || sys::makeFolder(folder) != 0)
            return false;
        struct stat after {};
        if (sys::statPath(folder, true, after) == 0 && after.st_ino == before.st_ino)
            return true;
    }
    return false;
}

} // namespace lv::test
