/*
 * Lists a folder entry by entry and stops at the first name that is not hidden. One open
 * descriptor serves both the volume root test and the listing, so both look at the same folder
 * even if the path changes meanwhile.
 */
#include "destination/destinationfolderscanner.h"

#include "platform/core/error.h"
#include "platform/fs/filedescriptor.h"
#include "platform/fs/syscalls.h"

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>

namespace lv {

namespace {

// A folder on another device than its parent, or its own parent, is the root of a volume.
bool isVolumeRoot(int folder)
{
    // The inode comparison is for "/", whose ".." is itself. If either stat fails the answer is
    // false, and "lost+found" then counts as visible.
    struct stat own {};
    struct stat parent {};
    return sys::statDescriptor(folder, own) == 0 && sys::statAt(folder, QByteArrayLiteral(".."), parent) == 0
        && (own.st_dev != parent.st_dev || own.st_ino == parent.st_ino);
}

} // namespace

bool DestinationFolderScanner::hasVisibleEntry(const QString& folder)
{
    FileDescriptor descriptor;
    if (const int error = sys::openPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, descriptor))
        throw Error::posix(error, {}, folder);
    const bool volumeRoot = isVolumeRoot(descriptor.get());
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(descriptor.get()), &::closedir);
    if (!listing)
        throw Error::posix(errno, {}, folder);
    // After a successful fdopendir the listing owns the descriptor and closedir closes it; without
    // the release it would be closed twice.
    descriptor.release();
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0)
                throw Error::posix(errno, {}, folder);
            return false;
        }
        const QByteArrayView name(entry->d_name);
        if (name.startsWith('.') || (volumeRoot && name == "lost+found"))
            continue;
        return true;
    }
}

} // namespace lv
