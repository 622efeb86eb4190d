/*
 * Passes renames and hard links straight to the system calls and hands their errno values back
 * unthrown, 0 meaning success. Support for the exclusive rename is answered from reachability
 * alone, so a true answer doesn't promise that the volume accepts the call.
 */
#include "persistence/files/systemfilerenamer.h"

#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"

namespace lv {

int SystemFileRenamer::renameExclusively(const QString& source, const QString& destination) const
{
    return sys::renameNoReplace(source, destination);
}

int SystemFileRenamer::link(const QString& source, const QString& destination) const
{
    return sys::hardLink(source, destination);
}

bool SystemFileRenamer::supportsExclusiveRename(const QString& folder) const
{
    const int error = sys::volumeIsReachable(folder);
    if (error != 0)
        Logger(QStringLiteral("FileIO")).debug("getattrlist failed for %{private,mask.hash}s: errno %{public}d", folder, error);
    return error == 0;
}

} // namespace lv
