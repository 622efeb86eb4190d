/*
 * Deletes a tree depth first. removeTree opens the parent folder and passes the last name to
 * removeEntry, which either unlinks it or lets removeContents empty it first; the two call each
 * other down the tree. File operations use a folder descriptor and a name, while the text path
 * serves error messages and the callback. The first failure throws and leaves the rest in place.
 */
#include "platform/fs/treeremoval.h"

#include "platform/core/error.h"
#include "platform/core/pathnames.h"
#include "platform/fs/syscalls.h"

#include <QList>

#include <cerrno>

#include <fcntl.h>

namespace lv {

namespace {

using AfterListing = std::function<void(const QString& folder)>;

[[noreturn]] void fail(int error, const QString& path)
{
    throw Error::posix(error, {}, path);
}

void removeEntry(int folderDescriptor, const QByteArray& name, const QString& path, const AfterListing& afterListing);

void removeContents(int folderDescriptor, const QString& path, const AfterListing& afterListing)
{
    QList<QByteArray> names;
    // All names are collected before the first removal, because deleting during readdir can make
    // it skip entries.
    if (const int error = sys::listFolder(folderDescriptor, [&](const QByteArray& name, quint64) { names.append(name); }))
        fail(error, path);
    if (afterListing)
        afterListing(path);
    for (const QByteArray& name : names)
        removeEntry(folderDescriptor, name, path + QLatin1Char('/') + sys::decodedPath(name), afterListing);
}

// Opening with O_NOFOLLOW | O_DIRECTORY decides what the entry is at the
// moment it is used: anything that does not open as a folder is unlinked.
void removeEntry(int folderDescriptor, const QByteArray& name, const QString& path, const AfterListing& afterListing)
{
    FileDescriptor folder;
    const int openError =
        sys::openAt(folderDescriptor, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, folder);
    // ENOTDIR and ELOOP mean a file or link, which is unlinked below.
    if (openError != 0 && openError != ENOTDIR && openError != ELOOP)
        fail(openError, path);
    if (folder.isValid())
        removeContents(folder.get(), path, afterListing);
    // If the entry changed type since the open, the kernel refuses the mismatched removal.
    if (const int error = sys::unlinkAt(folderDescriptor, name, folder.isValid()))
        fail(error, path);
}

} // namespace

void removeTree(const QString& path, const AfterListing& afterListing)
{
    QString trimmed = path;
    // For "/a/b//" this leaves "/a/b" and so the name "b".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QByteArray name = sys::encodedPath(trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1));
    // Rejects "/" and an empty path, which both give an empty name.
    if (name.isEmpty() || name == "." || name == "..")
        fail(EINVAL, path);
    FileDescriptor parent;
    if (const int error = sys::openPath(parentPath(trimmed), O_RDONLY | O_DIRECTORY | O_CLOEXEC, parent))
        fail(error, path);
    removeEntry(parent.get(), name, trimmed, afterListing);
}

} // namespace lv
