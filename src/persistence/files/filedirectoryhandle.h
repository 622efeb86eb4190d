#pragma once

#include "persistence/files/fileitemidentity.h"

#include <QString>

namespace lv {

// An open folder that keeps its identity while it is moved or renamed.
class FileDirectoryHandle {
public:
    virtual ~FileDirectoryHandle() = default;

    // Device and inode, taken when the folder was opened.
    virtual FileItemIdentity identity() const = 0;
    // The folder's path now (a path, as URLs are here); throws POSIX ENOENT once the folder was deleted.
    virtual QString currentURL() const = 0;
};

} // namespace lv
