/*
 * Opens a folder once, takes its identity from that descriptor, and later asks the descriptor
 * rather than the original path where the folder is.
 */
#include "persistence/files/opendirectoryhandle.h"

#include "platform/core/error.h"
#include "platform/fs/syscalls.h"

#include <cerrno>

#include <fcntl.h>

namespace lv {

namespace {

// Linux appends this to a descriptor's path once the item has been removed.
constexpr QByteArrayView kDeletedSuffix = " (deleted)";

} // namespace

OpenDirectoryHandle::OpenDirectoryHandle(const QString& path)
{
    // O_PATH needs no read permission on the folder itself, and O_DIRECTORY refuses other items.
    if (const int error = sys::openPath(path, O_PATH | O_DIRECTORY | O_CLOEXEC, m_descriptor))
        throw Error::posix(error);
    struct statx status {};
    // Read through the descriptor, so a rename after the open cannot yield another folder's
    // identity.
    if (const int error = sys::statxDescriptor(m_descriptor.get(), status))
        throw Error::posix(error);
    m_identity = FileItemIdentity::folder(status);
}

QString OpenDirectoryHandle::currentURL() const
{
    QByteArray bytes;
    if (const int error = sys::descriptorPath(m_descriptor.get(), bytes))
        throw Error::posix(error);
    if (bytes.endsWith(kDeletedSuffix)) {
        // A folder may really be named so; a removed one has no links left.
        struct stat status {};
        if (sys::statDescriptor(m_descriptor.get(), status) != 0 || status.st_nlink == 0)
            throw Error::posix(ENOENT);
    }
    return sys::decodedPath(bytes);
}

} // namespace lv
