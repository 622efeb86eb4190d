/*
 * Sorts a path into one of four kinds with a single stat; FIFOs, sockets and devices count as
 * other.
 */
#include "platform/photos/pathkind.h"

#include "platform/fs/syscalls.h"

namespace lv {

PathKind pathKind(const QString& path)
{
    struct stat status {};
    if (sys::statPath(path, true, status) != 0)
        return PathKind::missing;
    if (S_ISDIR(status.st_mode))
        return PathKind::folder;
    return S_ISREG(status.st_mode) ? PathKind::regularFile : PathKind::other;
}

} // namespace lv
