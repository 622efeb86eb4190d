/*
 * Checks a folder step by step, whether it answers, is a directory and is writable, and reads its
 * fingerprint only once it is known to be a directory.
 */
#include "destination/productiondestinationvalidationprobe.h"

#include "platform/fs/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace lv {

ProductionDestinationValidationProbe::ProductionDestinationValidationProbe(std::shared_ptr<const VolumeInfo> volumes)
    : m_fingerprints(std::move(volumes))
{
}

DestinationValidationResult ProductionDestinationValidationProbe::validate(const QString& folder) const
{
    struct stat status {};
    const bool reachable = sys::statPath(folder, true, status) == 0;
    const bool isFolder = reachable && S_ISDIR(status.st_mode);
    // Any failed query counts as unreachable; notDirectory needs an item that answered and is
    // something else.
    if (!isFolder)
        return {false, false,
                reachable ? ExportDestinationStatus::notDirectory : ExportDestinationStatus::unreachable,
                std::nullopt};
    // The effective ids decide, as they do for the writes that follow.
    const bool writable = ::faccessat(AT_FDCWD, sys::encodedPath(folder).constData(), W_OK, AT_EACCESS) == 0;
    // A read-only folder still carries its fingerprint.
    return {true, writable, writable ? ExportDestinationStatus::ready : ExportDestinationStatus::readOnly,
            m_fingerprints.read(folder)};
}

} // namespace lv
