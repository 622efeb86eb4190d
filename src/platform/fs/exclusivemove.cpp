/*
 * Moves files and folders without replacing what already has the destination name. moveExclusively
 * tries one exclusive rename and, where that is refused, picks a fallback by the kind of the
 * source. Folders are rebuilt by calling moveExclusively for their entries; files go through a
 * hard link, an exclusive copy or a reserved empty file. Errors are thrown with the path they
 * concern.
 */
#include "platform/fs/exclusivemove.h"

#include "platform/core/error.h"
#include "platform/fs/syscalls.h"

#include <QList>

#include <cerrno>

#include <fcntl.h>

namespace lv {

namespace {

[[noreturn]] void fail(int error, const QString& path)
{
    throw Error::posix(error, {}, path);
}

// Runs once the destination holds the content. If a file's old name cannot be removed, the new
// name is taken back so that the file stays at its source; a folder's destination stays, since its
// entries have moved there.
void removeSourceAfterCopy(const QString& source, const QString& destination, bool isFolder)
{
    if (const int error = sys::unlinkAt(AT_FDCWD, sys::encodedPath(source), isFolder)) {
        if (!isFolder)
            sys::unlinkPath(destination);
        fail(error, source);
    }
}

void moveFileWithoutReplacing(const QString& source, const QString& destination)
{
    const int error = sys::hardLink(source, destination);
    // Tested before isRefusedHardLink, which accepts EXDEV as well: a reservation ends in a
    // rename, and that cannot cross volumes.
    if (error == EXDEV) {
        copyFileExclusively(source, destination);
    } else if (isRefusedHardLink(error)) {
        moveFileOverReservation(source, destination);
        // The rename has already consumed the source. Going on to removeSourceAfterCopy would fail
        // to find it and then unlink the destination, the only copy left.
        return;
    } else if (error != 0) {
        fail(error, destination);
    }
    removeSourceAfterCopy(source, destination, false);
}

// Device and inode tell the reserved file from another empty file put under the same name.
bool isSameEmptyFile(const QString& path, const struct stat& reserved)
{
    struct stat status {};
    return sys::statPath(path, false, status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0
        && status.st_dev == reserved.st_dev && status.st_ino == reserved.st_ino;
}

void moveFolderWithoutReplacing(const QString& source, const QString& destination, mode_t mode)
{
    if (const int error = sys::makeFolder(destination, mode))
        fail(error, destination);
    FileDescriptor folder;
    if (const int error = sys::openPath(source, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, folder))
        fail(error, source);
    QList<QByteArray> names;
    // The names are gathered first, so that entries do not leave the folder while it is being
    // read.
    if (const int error = sys::listFolder(folder.get(), [&](const QByteArray& name, quint64) { names.append(name); }))
        fail(error, source);
    for (const QByteArray& name : names) {
        const QString entry = QLatin1Char('/') + sys::decodedPath(name);
        moveExclusively(source + entry, destination + entry);
    }
    removeSourceAfterCopy(source, destination, true);
}

} // namespace

bool isRefusedHardLink(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK || error == EXDEV;
}

bool isRefusedExclusiveRename(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

void moveExclusively(const QString& source, const QString& destination)
{
    const int error = sys::renameNoReplace(source, destination);
    if (error == 0)
        return;
    // Other errors are final; EEXIST in particular means the name is taken.
    if (!isRefusedExclusiveRename(error))
        fail(error, destination);
    struct stat status {};
    if (const int statError = sys::statPath(source, false, status))
        fail(statError, source);
    // The mask drops the file type and keeps the permission and special bits: 040755 becomes 0755.
    if (S_ISDIR(status.st_mode))
        moveFolderWithoutReplacing(source, destination, status.st_mode & 07777);
    else
        moveFileWithoutReplacing(source, destination);
}

void copyFileExclusively(const QString& source, const QString& destination)
{
    FileDescriptor from;
    if (const int error = sys::openPath(source, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, from))
        fail(error, source);
    struct stat status {};
    if (const int error = sys::statDescriptor(from.get(), status))
        fail(error, source);
    if (!S_ISREG(status.st_mode))
        fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, source);
    FileDescriptor to;
    // From here on the destination is a file made by this call, so the cleanup below may unlink
    // it.
    if (const int error = sys::openPath(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, to, status.st_mode & 07777))
        fail(error, destination);
    int error = sys::copyContents(from.get(), to.get());
    // Set after the contents, because writing would change the date again, and before the sync, so
    // that the sync covers both. The caller removes the source only after this returns.
    if (error == 0)
        error = sys::setDescriptorModificationTime(to.get(), status.st_mtim);
    if (error == 0)
        error = sys::syncDescriptor(to.get());
    if (error != 0) {
        to.reset();
        sys::unlinkPath(destination);
        fail(error, destination);
    }
}

void moveFileOverReservation(const QString& source, const QString& destination,
                             const std::function<void()>& afterReserving)
{
    // Identity of the reservation, kept for the checks made after its descriptor is closed.
    struct stat reserved {};
    {
        FileDescriptor reservation;
        if (const int error = sys::openPath(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, reservation))
            fail(error, destination);
        if (const int error = sys::statDescriptor(reservation.get(), reserved)) {
            reservation.reset();
            sys::unlinkPath(destination);
            fail(error, destination);
        }
    }
    if (afterReserving)
        afterReserving();
    // Whatever now lies under the name is not ours to replace.
    if (!isSameEmptyFile(destination, reserved))
        fail(EEXIST, destination);
    if (const int error = sys::renameReplacing(source, destination)) {
        // Checked anew, as the name may have passed to another file since the first check.
        if (isSameEmptyFile(destination, reserved))
            sys::unlinkPath(destination);
        fail(error, destination);
    }
}

} // namespace lv
