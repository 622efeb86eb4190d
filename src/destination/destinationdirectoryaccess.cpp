/*
 * Turns a relative path into a folder below the root, creating it on request. A resolution checks
 * the path's text, the root's identity and the run lock, then tries the cache; on a miss it proves
 * that the real location lies inside the root, creates missing levels and caches the result with
 * an open handle. The cache, the set of folders seen before and the set of synced folders share
 * m_state, which is touched only under m_mutex. The private helpers that use it expect the caller
 * to hold that mutex, which is not recursive.
 */
#include "destination/destinationdirectoryaccess.h"

#include "model/destination/exportdestinationerror.h"
#include "persistence/files/filedirectoryhandle.h"
#include "persistence/files/fileioservice.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"
#include "platform/system/pathcontainment.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("ExportDestination"));
    return instance;
}

QString appended(const QString& folder, const QString& name)
{
    // A root of "/" must not give "//a": "/" and "a" make "/a", "/mnt" and "a" make "/mnt/a".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The cache key: the path less one trailing "/", after every refusal that needs no disk.
QString checkedKey(const QString& relativePath)
{
    using Error = ExportDestinationError;
    if (relativePath.isEmpty())
        throw Error::invalidRelativePath(QStringLiteral("path is empty"));
    if (relativePath.startsWith(u'/'))
        throw Error::invalidRelativePath(QStringLiteral("absolute path: ") + relativePath);
    // Only one slash is dropped: "a/b/" becomes "a/b", while "a//" becomes "a/" and is refused
    // below for its empty last component.
    const QString key = relativePath.endsWith(u'/') ? relativePath.chopped(1) : relativePath;
    for (const QString& component : key.split(u'/')) {
        if (component.isEmpty())
            throw Error::invalidRelativePath(QStringLiteral("empty component in path: ") + relativePath);
        if (component == u"..")
            throw Error::invalidRelativePath(QStringLiteral(".. segment in path: ") + relativePath);
        if (component == u".")
            throw Error::invalidRelativePath(QStringLiteral(". segment in path: ") + relativePath);
    }
    return key;
}

ExportDestinationError outsideTheRoot(const QString& relativePath)
{
    return ExportDestinationError::invalidRelativePath(QStringLiteral("path resolves outside the export root: ")
                                                       + relativePath);
}

// Every link, "." and ".." resolved; the cleaned path where the system cannot resolve it.
QString realPath(const QString& path)
{
    QString resolved;
    return sys::canonicalPath(path, resolved) == 0 ? resolved : QDir::cleanPath(path);
}

void throwUnlessFolder(int error, const struct stat& status, const QString& path)
{
    // ENOTDIR means that a level further up is a file; it is reported like a file at the path
    // itself. The status is read only when the error is 0, as it is not filled otherwise.
    if ((error == 0 && !S_ISDIR(status.st_mode)) || error == ENOTDIR)
        throw ExportDestinationError::notDirectory(path);
    if (error != 0)
        throw FileIOService::posixError(error, path);
}

} // namespace

DestinationDirectoryAccess::DestinationDirectoryAccess(QString root, std::optional<FileItemIdentity> rootIdentity,
                                                       std::shared_ptr<const FileSystemService> fileSystem,
                                                       std::optional<DestinationRunLock::Options> runLock)
    : m_root(std::move(root))
    , m_rootIdentity(rootIdentity)
    , m_fileSystem(std::move(fileSystem))
    , m_runLockOptions(std::move(runLock))
{
}

DestinationDirectoryAccess::~DestinationDirectoryAccess() = default;

QString DestinationDirectoryAccess::resolveDirectory(const QString& relativePath, bool create)
{
    const std::lock_guard lock(m_mutex);
    return resolveLocked(relativePath, create);
}

// Takes the lock once and shares the resolution, which expects it held.
void DestinationDirectoryAccess::revalidateDirectory(const QString& relativePath)
{
    const std::lock_guard lock(m_mutex);
    // Trimmed as in checkedKey, so that it matches the cache's keys; resolveLocked still validates
    // the full path.
    const QString key = relativePath.endsWith(u'/') ? relativePath.chopped(1) : relativePath;
    m_state.directoryResolutions.remove(key);
    // Without this mark a missing folder would come back as a plain path, because create is false.
    // With it, resolveLocked throws ENOENT, and later calls will not create the folder either.
    m_state.previouslyResolvedDirectories.insert(key);
    resolveLocked(relativePath, false);
}

void DestinationDirectoryAccess::verifyRootIdentity()
{
    // Needs no lock: checkRoot reads only const members.
    checkRoot();
}

void DestinationDirectoryAccess::synchronizeFoldersAbove(const QString& folder)
{
    const QString root = QDir::cleanPath(m_root);
    QStringList due;
    {
        const std::lock_guard lock(m_mutex);
        // Collects the parents up to and including the root, not the folder itself: for root
        // "/mnt/x" and folder "/mnt/x/a/b" these are "/mnt/x/a" and "/mnt/x". A folder equal to
        // the root or outside it gives none.
        for (QString level = QDir::cleanPath(folder); level.startsWith(root + u'/');) {
            level = QFileInfo(level).path();
            if (const QString real = realPath(level); !m_state.syncedFolders.contains(real))
                due.append(real);
        }
    }
    // Unlocked: a sync may take long on a slow volume; two callers syncing one folder do no harm.
    for (const QString& real : std::as_const(due)) {
        m_fileSystem->synchronize(real);
        const std::lock_guard lock(m_mutex);
        // Recorded only after the sync returned, so a folder whose sync threw is due again at the
        // next call.
        m_state.syncedFolders.insert(real);
    }
}

std::optional<FileItemIdentity> DestinationDirectoryAccess::itemKind(const QString& path) const
{
    try {
        return m_fileSystem->directoryIdentity(path, true);
    } catch (const Error& error) {
        if (error.isPosix(ENOTDIR))
            throw ExportDestinationError::notDirectory(path);
        throw;
    }
}

void DestinationDirectoryAccess::checkRoot() const
{
    // Without a known identity nothing can be compared, so the root counts as unavailable.
    if (!m_rootIdentity)
        throw ExportDestinationError::notAvailable();
    std::optional<FileItemIdentity> current;
    try {
        current = m_fileSystem->directoryIdentity(m_root, true);
    } catch (const Error&) {
        throw ExportDestinationError::notAvailable();
    }
    // Catches another volume or folder now standing at the same path, and also a root that is
    // gone, where current is empty.
    if (current != m_rootIdentity)
        throw ExportDestinationError::notAvailable();
}

// Taken in the validated root only; a refusal is retried at the next resolution.
void DestinationDirectoryAccess::holdRunLock()
{
    if (m_runLockOptions && !m_runLock)
        m_runLock = DestinationRunLock::take(m_root, *m_runLockOptions);
}

QString DestinationDirectoryAccess::resolveLocked(const QString& relativePath, bool create)
{
    // The order matters: bad text is refused before any disk access, and the root is verified
    // before the run lock puts its file there. Both checks also run ahead of a cache hit.
    const QString key = checkedKey(relativePath);
    checkRoot();
    holdRunLock();
    if (const std::optional<QString> url = cachedURL(key))
        return *url;
    const QStringList components = key.split(u'/');
    QString target = m_root;
    for (const QString& component : components)
        target = appended(target, component);
    // Counts UTF-8 bytes, not QString's UTF-16 units, so "ä" counts as two. The longest accepted
    // path has 999 bytes.
    if (target.toUtf8().size() >= kMaximumPathBytes)
        throw ExportDestinationError::pathTooLong();
    // Runs before anything is created, so that a link cannot lead a new folder out of the root: if
    // "a" links to "/home", then "a/b" resolves to "/home/b" and is refused. The root is resolved
    // too, since it may itself be reached through a link.
    if (!isPathInside(resolvePhysicalPath(target), realPath(m_root)))
        throw outsideTheRoot(relativePath);
    walkLevels(components);
    if (!itemKind(target)) {
        // A folder that vanished after it was resolved (an unplugged drive) is not made again elsewhere.
        if (m_state.previouslyResolvedDirectories.contains(key))
            throw FileIOService::posixError(ENOENT, target);
        // The path of a missing folder is returned but not cached, so a folder made later is found
        // by the next call.
        if (!create)
            return target;
        ensureDirectory(target);
        if (!itemKind(target))
            return target;
    }
    return cacheResolution(key, target, relativePath);
}

std::optional<QString> DestinationDirectoryAccess::cachedURL(const QString& key)
{
    const auto entry = m_state.directoryResolutions.constFind(key);
    if (entry == m_state.directoryResolutions.constEnd())
        return std::nullopt;
    std::optional<FileItemIdentity> current;
    try {
        current = m_fileSystem->directoryIdentity(appended(entry->physicalRoot, key), false);
    } catch (const Error&) {
    }
    // A hit needs the folder now at that place to be the one the handle holds open; a replaced
    // folder with the same name is a miss. An error above leaves current empty and counts as a
    // miss too.
    if (current && *current == entry->handle->identity())
        return entry->url;
    // Erasing drops the cache's hold on the old handle. The key stays in
    // previouslyResolvedDirectories, so resolveLocked reports a vanished folder instead of making
    // a new one.
    m_state.directoryResolutions.erase(entry);
    m_state.previouslyResolvedDirectories.insert(key);
    return std::nullopt;
}

void DestinationDirectoryAccess::walkLevels(const QStringList& components) const
{
    QString level = m_root;
    for (const QString& component : components) {
        level = appended(level, component);
        struct stat status {};
        const int error = sys::statPath(level, true, status);
        // Nothing can exist below a missing level, so the walk ends without an error.
        if (error == ENOENT)
            return;
        throwUnlessFolder(error, status, level);
    }
}

// The real place of a path whose last levels may not exist yet.
QString DestinationDirectoryAccess::resolvePhysicalPath(const QString& path) const
{
    QString current = path;
    QStringList missing;
    // Climbs to the nearest existing folder and keeps the missing names in order. If "/mnt/x"
    // links to "/media/d" and holds nothing, "/mnt/x/a/b" collects "a" and "b" and gives
    // "/media/d/a/b".
    for (;;) {
        struct stat status {};
        const int error = sys::statPath(current, true, status);
        if (error != ENOENT) {
            throwUnlessFolder(error, status, current);
            break;
        }
        const QString parent = QFileInfo(current).path();
        missing.prepend(QFileInfo(current).fileName());
        if (parent == current)
            break;
        current = parent;
    }
    QString resolved = realPath(current);
    for (const QString& name : missing)
        resolved = appended(resolved, name);
    return resolved;
}

void DestinationDirectoryAccess::ensureDirectory(const QString& path)
{
    // Repeated at every level of the recursion, so that a drive unmounted meanwhile does not get
    // its folders made in the bare mount point.
    checkRoot();
    if (QDir::cleanPath(path) == QDir::cleanPath(m_root) || itemKind(path))
        return;
    const QString parent = QFileInfo(path).path();
    // Parents come first; the recursion ends at the root, which is never created here, or at the
    // first folder that exists.
    ensureDirectory(parent);
    const int error = sys::makeFolder(path, 0777);
    if (error == 0) {
        logger().info("Ensured directory: %{private,mask.hash}s", path);
        // The new name is on disk before anything inside it is recorded done; it lies
        // in the folder a link on the way leads to.
        const QString synced = realPath(parent);
        m_fileSystem->synchronize(synced);
        // Spares synchronizeFoldersAbove a second sync of this folder.
        m_state.syncedFolders.insert(synced);
        return;
    }
    // A vanished root is reported as unavailable rather than as a failed creation. If the folder
    // exists after all, someone else made it in the meantime, and that is as good as success.
    checkRoot();
    if (itemKind(path))
        return;
    const Error failure = FileIOService::posixError(error, path);
    logger().error("Failed to create directory: %{private,mask.hash}s error: %{private,mask.hash}s [%{public}s]", path,
                   failure.description(), errorSignature(failure));
    throw ExportDestinationError::failedToCreateFolder(path, failure);
}

QString DestinationDirectoryAccess::cacheResolution(const QString& key, const QString& target,
                                                    const QString& relativePath)
{
    // The whole cache is emptied at 16 entries, which bounds the handles it keeps open.
    // previouslyResolvedDirectories is kept, so the rule against remaking vanished folders still
    // holds.
    if (m_state.directoryResolutions.size() >= kCacheCapacity)
        m_state.directoryResolutions.clear();
    // The root may have changed since checkRoot, so its identity is compared once more on the
    // handle just opened.
    const std::shared_ptr<FileDirectoryHandle> rootHandle = m_fileSystem->openDirectory(m_root);
    if (!m_rootIdentity || rootHandle->identity() != *m_rootIdentity)
        throw ExportDestinationError::notAvailable();
    const QString physicalRoot = rootHandle->currentURL();
    std::shared_ptr<FileDirectoryHandle> handle = m_fileSystem->openDirectory(target);
    // The earlier containment test worked on paths, and a link may have changed since. This one
    // asks the opened folders where they are.
    if (!isPathInside(handle->currentURL(), physicalRoot))
        throw outsideTheRoot(relativePath);
    m_state.directoryResolutions.insert(key, {target, std::move(handle), physicalRoot});
    m_state.previouslyResolvedDirectories.insert(key);
    return target;
}

} // namespace lv
