/*
 * Compares the path texts only, without touching the file system.
 */
#include "platform/system/pathcontainment.h"

namespace lv {

bool isPathInside(const QString& path, const QString& folder)
{
    if (folder == u"/")
        return path.startsWith(u'/');
    // Equality is ruled out first, so a path starting with folder is longer and at() stays in
    // range.
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

} // namespace lv
