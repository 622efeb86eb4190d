/*
 * Carries out the file operations through Linux system calls and turns their errno values into
 * thrown errors, though some methods answer with an absent value, false or a log entry. A move
 * tries the exclusive rename first, then a hard link, then a reservation or a copy, so that a
 * taken name is refused on every route. Syncs work on descriptors opened beforehand, so the item
 * opened is the item synced. The hooks run at fixed points or replace a sync call, and two sets of
 * device numbers limit refusal notices to one per volume.
 */
#include "persistence/files/productionfileioservice.h"

#include "persistence/files/descriptorreadhandle.h"
#include "persistence/files/exclusiverenamerefusals.h"
#include "persistence/files/opendirectoryhandle.h"
#include "persistence/files/systemfilerenamer.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"
#include "platform/core/pathnames.h"
#include "platform/fs/exclusivemove.h"
#include "platform/fs/syscalls.h"
#include "platform/fs/treeremoval.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace lv {

namespace {

Logger& fileLogger()
{
    static Logger logger(QStringLiteral("FileIO"));
    return logger;
}

// The item itself is examined, so a dangling link counts as existing. A failed stat counts as
// absent, which is tolerable because the move that follows refuses a taken name by itself.
bool itemExists(const QString& path)
{
    struct stat status {};
    return sys::statPath(path, false, status) == 0;
}

QStringList components(const QString& path)
{
    // Cleaning first folds the dots and extra slashes: "/a/b/../c/" gives "a" and "c".
    return QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString resolved(const QString& path)
{
    QString real;
    if (sys::canonicalPath(path, real) == 0)
        return real;
    // A path that cannot be resolved, for instance because the item is missing, is made absolute
    // by its text alone, and links in it stay unresolved.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

bool isFolder(int descriptor)
{
    struct stat status {};
    return sys::statDescriptor(descriptor, status) == 0 && S_ISDIR(status.st_mode);
}

// The platform's moves fail with EEXIST where this service reports a taken name.
void withTakenNameReported(const std::function<void()>& move)
{
    try {
        move();
    } catch (const Error& failure) {
        if (failure.isPosix(EEXIST))
            throw FileIOService::destinationExistsError();
        throw;
    }
}

bool isTrashComponent(const QString& component)
{
    // The whole component must match: ".Trash-1000" does, ".Trash-old" does not.
    static const QRegularExpression perUserTrash(QStringLiteral("^\\.Trash-\\d+$"));
    return component == QLatin1String(".Trash") || component == QLatin1String(".Trashes")
        || perUserTrash.match(component).hasMatch();
}

} // namespace

// A null renamer or refusal set selects the real one, so m_renamer and m_refusals are never null
// later. With the process-wide set, several services together log one notice per volume.
ProductionFileIOService::ProductionFileIOService(std::shared_ptr<const FileRenamer> renamer, Hooks hooks,
                                                 std::shared_ptr<ExclusiveRenameRefusals> refusals)
    : m_renamer(renamer ? std::move(renamer) : std::make_shared<SystemFileRenamer>())
    , m_hooks(std::move(hooks))
    , m_refusals(refusals ? std::move(refusals) : ExclusiveRenameRefusals::processWide())
{
}

void ProductionFileIOService::moveItemExclusively(const QString& source, const QString& destination) const
{
    const QString folder = parentPath(destination);
    // A missing folder ends the move before the hook or a rename runs; a destination parent that
    // is not a folder already throws ENOTDIR from directoryIdentity.
    if (!directoryIdentity(folder, true))
        throw Error::posix(ENOENT);
    if (!m_renamer->supportsExclusiveRename(folder)) {
        fileLogger().debug("No exclusive rename on the volume of %{private,mask.hash}s; checking, then moving", folder);
        checkThenMove(source, destination);
        return;
    }
    // After a refused rename the hook runs again from checkThenMove, so it must cope with two
    // calls for one move.
    runBeforeCommit(source, destination);
    const int error = m_renamer->renameExclusively(source, destination);
    if (error == 0)
        return;
    if (error == EEXIST)
        throw destinationExistsError();
    // The slower route is meant for volumes that lack the operation; another error would not be
    // cured by it and ends the move here.
    if (!isRefusedExclusiveRename(error)) {
        fileLogger().error("Exclusive rename failed in %{private,mask.hash}s: errno %{public}d", folder, error);
        throw posixError(error, destination);
    }
    noteRejectedExclusiveRename(folder, error);
    checkThenMove(source, destination);
}

void ProductionFileIOService::noteRejectedExclusiveRename(const QString& folder, int error) const
{
    struct stat status {};
    // Folders whose device cannot be read share the number -1, and so share a single notice.
    const qint64 device = sys::statPath(folder, true, status) == 0 ? static_cast<qint64>(status.st_dev) : -1;
    if (m_refusals->note(device)) {
        fileLogger().notice(
            "Exclusive rename rejected in %{private,mask.hash}s (errno %{public}d); checking, then moving on this volume",
            folder, error);
    }
}

void ProductionFileIOService::checkThenMove(const QString& source, const QString& destination) const
{
    // Checking before the hook means that a destination already taken fails without the hook being
    // called.
    if (itemExists(destination))
        throw destinationExistsError();
    runBeforeCommit(source, destination);
    moveWithoutReplacing(source, destination);
}

// A second name then removal of the first, or where links are refused an empty
// file made exclusively then a rename over it: both refuse a taken name, so
// nothing that appeared after the check is replaced.
void ProductionFileIOService::moveWithoutReplacing(const QString& source, const QString& destination) const
{
    const int error = m_renamer->link(source, destination);
    if (error == EEXIST)
        throw destinationExistsError();
    // EXDEV is kept out of this branch because a rename over a reservation cannot cross volumes
    // either; it is handled by the copy below.
    if (isRefusedHardLink(error) && error != EXDEV) {
        withTakenNameReported([&] {
            moveFileOverReservation(source, destination, [&] {
                if (m_hooks.afterReserving)
                    m_hooks.afterReserving(destination);
            });
        });
        // The rename has already taken the source away, so the removal further down must not run.
        return;
    }
    if (error == EXDEV)
        withTakenNameReported([&] { copyFileExclusively(source, destination); });
    else if (error != 0)
        throw posixError(error, destination);
    // Both a link and a copy leave the source in place, so it is removed here. When that fails,
    // the new name is withdrawn and the source's error is thrown; the result of the withdrawal
    // itself is not looked at.
    if (const int unlinkError = sys::unlinkPath(source)) {
        sys::unlinkPath(destination);
        throw posixError(unlinkError, source);
    }
}

void ProductionFileIOService::runBeforeCommit(const QString& source, const QString& destination) const
{
    if (m_hooks.beforeCommit)
        m_hooks.beforeCommit(source, destination);
}

std::optional<FileItemIdentity> ProductionFileIOService::directoryIdentity(const QString& path,
                                                                            bool followingSymlinks) const
{
    struct statx status {};
    if (followingSymlinks) {
        const int error = sys::statxPath(path, true, status);
        // Only ENOENT means absent on this route. ENOTDIR, where a parent in the path is a file,
        // is thrown like other failures.
        if (error == ENOENT)
            return std::nullopt;
        if (error != 0)
            throw Error::posix(error);
    } else {
        FileDescriptor descriptor;
        // ELOOP is how a link met on the way shows itself, and it is reported as absence. The
        // status is then read from the descriptor, so the item checked for links is the one
        // described.
        const int error = sys::openWithoutSymlinks(path, O_PATH | O_CLOEXEC, descriptor);
        if (error == ENOENT || error == ELOOP)
            return std::nullopt;
        if (error != 0)
            throw Error::posix(error);
        if (const int statError = sys::statxDescriptor(descriptor.get(), status))
            throw Error::posix(statError);
    }
    // Neither route above asks for a folder, so files are turned away here for both.
    if (!S_ISDIR(status.stx_mode))
        throw Error::posix(ENOTDIR);
    return FileItemIdentity::folder(status);
}

std::optional<FileItemIdentity> ProductionFileIOService::fileStatus(const QString& path) const
{
    struct stat status {};
    const int error = sys::statPath(path, false, status);
    // ENOTDIR means that a parent in the path is not a folder, so the item cannot exist.
    if (error == ENOENT || error == ENOTDIR)
        return std::nullopt;
    if (error != 0)
        throw posixError(error, path);
    // The birth time stays empty, and the size, link and time fields are filled, unlike in
    // folder(). Compare these results with one another, not with a folder identity.
    FileItemIdentity identity;
    identity.isRegularFile = S_ISREG(status.st_mode);
    identity.linkCount = static_cast<qint64>(status.st_nlink);
    identity.device = static_cast<qint64>(status.st_dev);
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modificationSeconds = status.st_mtim.tv_sec;
    identity.modificationNanoseconds = status.st_mtim.tv_nsec;
    return identity;
}

// Linux has no call for the stored name: the parent folder is scanned for the
// entry with the item's device and inode, preferring the name asked for.
QString ProductionFileIOService::storedName(const QString& path) const
{
    struct stat item {};
    if (const int error = sys::statPath(path, false, item))
        throw posixError(error, path);
    FileDescriptor folder;
    if (const int error = sys::openPath(parentPath(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder))
        throw posixError(error, path);
    const QByteArray asked = sys::encodedPath(lastPathComponent(path));
    // Device and inode must both match: a listed inode number alone may belong to an item on
    // another volume.
    const auto isItem = [&](const QByteArray& name) {
        struct stat entry {};
        return sys::statAt(folder.get(), name, entry) == 0 && entry.st_dev == item.st_dev && entry.st_ino == item.st_ino;
    };
    std::optional<QByteArray> found;
    const int error = sys::listFolder(folder.get(), [&](const QByteArray& name, quint64 inode) {
        // Hard links give several entries one inode. If "a.jpg" is asked for and "b.jpg" is listed
        // first, "b.jpg" is kept until "a.jpg" replaces it, after which nothing does. If "A.JPG"
        // is asked for on a volume that ignores case, the stored "a.jpg" is the match. The inode
        // test comes before isItem to spare a stat for unrelated entries.
        if ((found && (*found == asked || name != asked)) || inode != item.st_ino || !isItem(name))
            return;
        found = name;
    });
    if (error != 0)
        throw posixError(error, path);
    // Some file systems report other numbers in readdir than in stat.
    if (!found) {
        // This pass ignores the listed inode and stats entries until one matches. Its own error is
        // not examined, since a fruitless pass ends in EIO just below.
        sys::listFolder(folder.get(), [&](const QByteArray& name, quint64) {
            if (!found && isItem(name))
                found = name;
        });
    }
    if (!found || found->isEmpty())
        throw posixError(EIO, path);
    return sys::decodedPath(*found);
}

bool ProductionFileIOService::isInTrash(const QString& path) const
{
    // Both forms are checked, because a link may lead into a trash folder or lie in one while
    // pointing elsewhere.
    const QStringList resolvedComponents = components(resolved(path));
    const QStringList ownComponents = components(path);
    if (std::any_of(resolvedComponents.begin(), resolvedComponents.end(), isTrashComponent)
        || std::any_of(ownComponents.begin(), ownComponents.end(), isTrashComponent))
        return true;
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString trash;
    struct stat status {};
    // No home trash folder means there is nothing left to compare with, so the answer is false.
    if (dataHome.isEmpty() || sys::canonicalPath(dataHome + QStringLiteral("/Trash"), trash) != 0
        || sys::statPath(trash, false, status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    const QStringList trashComponents = components(trash);
    // Comparing whole components keeps "/x/TrashOld/a" from matching "/x/Trash", while the trash
    // folder itself does match. The size test must come first, because std::equal reads as many
    // resolved components as the trash path has.
    return resolvedComponents.size() >= trashComponents.size()
        && std::equal(trashComponents.begin(), trashComponents.end(), resolvedComponents.begin());
}

void ProductionFileIOService::removeItem(const QString& path) const
{
    removeTree(path, m_hooks.afterListingFolder);
}

void ProductionFileIOService::removeFile(const QString& path) const
{
    if (const int error = sys::unlinkPath(path))
        throw posixError(error, path);
}

void ProductionFileIOService::copyItem(const QString& source, const QString& destination) const
{
    copyFileExclusively(source, destination);
}

void ProductionFileIOService::copyItemBeneath(const QString& root, const QString& relativePath,
                                              const QString& target, const std::function<bool()>& shouldStop) const
{
    // This joined path serves the error messages; the file is opened relative to the root's
    // descriptor instead.
    const QString source = root + QLatin1Char('/') + relativePath;
    FileDescriptor folder;
    if (const int error = sys::openPath(root, O_PATH | O_DIRECTORY | O_CLOEXEC, folder))
        throw posixError(error, root);
    FileDescriptor from;
    // O_NONBLOCK keeps the open from waiting for a writer when the item is a pipe; the type check
    // below then rejects it.
    if (const int error = sys::openBeneath(folder.get(), relativePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC, from))
        throw posixError(error, source);
    struct stat status {};
    if (const int error = sys::statDescriptor(from.get(), status))
        throw posixError(error, source);
    if (!S_ISREG(status.st_mode))
        throw posixError(EINVAL, source);
    FileDescriptor to;
    // O_EXCL makes creation fail on a taken name. The mask keeps the permission bits and drops the
    // set-user-ID, set-group-ID and sticky bits, so 04644 becomes 0644, which the umask may narrow
    // further.
    if (const int error = sys::openPath(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, to, status.st_mode & 0777))
        throw posixError(error, target);
    // Past the exclusive open the target is this call's own file, so a failed or stopped copy may
    // delete it.
    if (const int error = sys::copyContents(from.get(), to.get(), shouldStop)) {
        to.reset();
        sys::unlinkPath(target);
        throw posixError(error, target);
    }
}

void ProductionFileIOService::synchronize(const QString& path) const
{
    const FileDescriptor item = openForSync(path);
    synchronizeOpened(item.get(), path);
}

// Every file is opened before any sync, so that a missing one fails first and a
// write-back failure of any of them is reported by the sync of their volume.
void ProductionFileIOService::synchronizeFiles(const QStringList& paths) const
{
    struct Opened {
        FileDescriptor item;
        QString path;
        dev_t device = 0;
    };
    // volumes keeps one open file for each volume that can be synced whole, files the ones to sync
    // singly. With a and b on such a volume and c and d on another kind, volumes holds a and files
    // holds c and d: three syncs in place of four.
    std::vector<Opened> volumes;
    std::vector<Opened> files;
    for (const QString& path : paths) {
        Opened opened{openForSync(path), path};
        struct stat status;
        if (const int error = sys::statDescriptor(opened.item.get(), status))
            throw posixError(error, path);
        opened.device = status.st_dev;
        // The volume's one sync covers this file as well, so its descriptor can close at once.
        if (std::ranges::any_of(volumes, [&](const Opened& volume) { return volume.device == opened.device; }))
            continue;
        // Asked before the push, which moves the descriptor out of opened.
        const bool whole = sys::volumeSyncIsDurable(opened.item.get());
        (whole ? volumes : files).push_back(std::move(opened));
    }
    for (const Opened& file : files)
        synchronizeOpened(file.item.get(), file.path);
    for (const Opened& volume : volumes) {
        const int descriptor = volume.item.get();
        // A failure is reported with the path of the first file met on that volume, whichever file
        // caused it.
        if (const int error = m_hooks.syncVolume ? m_hooks.syncVolume(descriptor) : sys::syncVolume(descriptor))
            throw posixError(error, volume.path);
    }
}

bool ProductionFileIOService::synchronizesVolumeWhole(const QString& path) const
{
    FileDescriptor item;
    // Failing to open counts as false, which leaves the caller with the ordinary sync and keeps
    // this method from throwing.
    if (sys::openPath(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, item) != 0)
        return false;
    return sys::volumeSyncIsDurable(item.get());
}

std::function<void()> ProductionFileIOService::folderSynchronizer(const QString& path) const
{
    // std::function must be copyable, so its copies share one descriptor, which closes with the
    // last of them. The function also uses this, so the service must outlive it.
    auto folder = std::make_shared<FileDescriptor>(openForSync(path));
    return [this, folder, path] { synchronizeOpened(folder->get(), path); };
}

FileDescriptor ProductionFileIOService::openForSync(const QString& path) const
{
    FileDescriptor item;
    // Opened for reading because an O_PATH descriptor cannot be synced. A final link is refused,
    // and a pipe does not block the open.
    if (const int error = sys::openPath(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, item))
        throw posixError(error, path);
    return item;
}

void ProductionFileIOService::synchronizeOpened(int descriptor, const QString& path) const
{
    const int error = m_hooks.syncDescriptor ? m_hooks.syncDescriptor(descriptor) : sys::syncDescriptor(descriptor);
    // EINVAL is forgiven for folders alone; for a file it would mean data not known to be durable,
    // so it is thrown.
    if (error == EINVAL && isFolder(descriptor)) {
        noteRefusedFolderSync(path);
        return;
    }
    if (error != 0)
        throw posixError(error, path);
}

// Some network and FUSE file systems cannot sync a folder; what they keep of its
// entries is theirs to decide, so the commit goes on.
void ProductionFileIOService::noteRefusedFolderSync(const QString& folder) const
{
    struct stat status {};
    const qint64 device = sys::statPath(folder, true, status) == 0 ? static_cast<qint64>(status.st_dev) : -1;
    // Taken after the stat, so a slow volume does not hold up other threads. This set belongs to
    // the one service, unlike the rename refusals, which can be shared.
    const std::lock_guard lock(m_folderSyncMutex);
    if (!m_folderSyncRefusals.contains(device)) {
        m_folderSyncRefusals.insert(device);
        fileLogger().notice("Folder sync refused in %{private,mask.hash}s (errno %{public}d); going on without it on this volume",
                            folder, EINVAL);
    }
}

// Linux cannot set a creation date; the modification date carries the date alone.
void ProductionFileIOService::setTimestamps(const QString& path, Date date) const
{
    const double unixSeconds = date.unixSeconds();
    // Rounding down keeps the fraction from going negative before 1970: -1.25 gives -2 whole
    // seconds and 750,000,000 ns.
    const double wholeSeconds = std::floor(unixSeconds);
    // A fraction such as 0.9999999999 rounds to 1,000,000,000 ns, which is out of range, so it is
    // capped one lower.
    const auto nanoseconds = std::min<qint64>(999'999'999, std::llround((unixSeconds - wholeSeconds) * 1e9));
    if (const int error = sys::setModificationTime(path, static_cast<qint64>(wholeSeconds), nanoseconds)) {
        // The error is built for the log and not thrown, so a date that cannot be set does not
        // fail the caller's work.
        const Error failure = posixError(error, path);
        fileLogger().error("Failed setting FileManager attributes timestamps: %{private,mask.hash}s [%{public}s]",
                           failure.description(), errorSignature(failure));
    }
}

std::optional<qint64> ProductionFileIOService::availableCapacity(const QString& path) const
{
    qint64 bytes = 0;
    if (sys::availableBytes(path, bytes) != 0)
        return std::nullopt;
    return bytes;
}

std::optional<qint64> ProductionFileIOService::regularFileSize(const QString& path) const
{
    struct stat status {};
    // A missing file throws here, whereas fileStatus reports it as absent; an empty result means
    // that the item exists but is not a regular file.
    if (const int error = sys::statPath(path, false, status))
        throw posixError(error, path);
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<qint64>(status.st_size);
}

FileSystemService::ReadHandlePair ProductionFileIOService::openForReading(
    const QString& first, const QString& second, std::shared_ptr<DestinationIOExecuting> executor) const
{
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor firstDescriptor;
    if (const int error = sys::openPath(first, flags, firstDescriptor))
        throw posixError(error, first);
    FileDescriptor secondDescriptor;
    // If this open fails, the first descriptor is closed as the exception leaves the method.
    if (const int error = sys::openPath(second, flags, secondDescriptor))
        throw posixError(error, second);
    // Both handles share the executor; the last argument differs because the second file is to be
    // read without filling the page cache.
    return {std::make_shared<DescriptorReadHandle>(std::move(firstDescriptor), first, executor, false),
            std::make_shared<DescriptorReadHandle>(std::move(secondDescriptor), second, executor, true)};
}

QByteArray ProductionFileIOService::readRegularFile(const QString& path, qint64 offset, qint64 length) const
{
    FileDescriptor file;
    if (const int error = sys::openPath(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, file))
        throw posixError(error, path);
    struct stat status {};
    if (const int error = sys::statDescriptor(file.get(), status))
        throw posixError(error, path);
    // Checked on the open descriptor, so the item tested is the one read.
    if (!S_ISREG(status.st_mode))
        throw posixError(EINVAL, path);
    // A negative length is treated as zero and gives an empty result.
    QByteArray bytes(std::max<qint64>(length, 0), '\0');
    qint64 done = 0;
    if (const int error = sys::readAt(file.get(), offset, bytes.data(), bytes.size(), done))
        throw posixError(error, path);
    // Asking for 64 bytes at offset 90 of a 100-byte file leaves done at 10, and the unused zero
    // bytes are cut off.
    bytes.truncate(done);
    return bytes;
}

std::shared_ptr<FileDirectoryHandle> ProductionFileIOService::openDirectory(const QString& path) const
{
    return std::make_shared<OpenDirectoryHandle>(path);
}

void ProductionFileIOService::replaceItem(const QString& temporaryPath, const QString& destinationPath) const
{
    // Unlike the moves above, this replaces an existing destination. No sync is made here, so
    // durability is up to the caller.
    if (const int error = sys::renameReplacing(temporaryPath, destinationPath))
        throw posixError(error, destinationPath);
}

} // namespace lv
