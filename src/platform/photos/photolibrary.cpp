/*
 * Gives read access to a photo library folder: it answers fetches and counts, finds and opens
 * resource files, and replays recorded changes. The queries go through one CatalogReader, which
 * the ChangeWatcher shares; the fetch methods only turn their arguments into the reader's query
 * form. A resource path from the catalog is checked as text first and again by the kernel while
 * the file is opened. A token from currentChangeToken() can be kept and later handed to
 * fetchPersistentChanges() to learn what was recorded since.
 */
#include "platform/photos/photolibrary.h"

#include "platform/fs/syscalls.h"
#include "platform/photos/catalogreader.h"
#include "platform/photos/catalogschema.h"
#include "platform/photos/changewatcher.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/pathkind.h"

#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>

namespace lv {

namespace {

// Whether a catalog path stays inside resources/: relative, no "." or ".." step.
bool isInsideResources(const QString& relativePath)
{
    // A NUL inside the name would end the C string given to the system call early, so the path
    // opened would differ from the one checked.
    if (relativePath.isEmpty() || relativePath.startsWith(u'/') || relativePath.contains(QChar(0)))
        return false;
    // Empty parts are kept by the split, so "a//b" and "a/" are refused just as "a/../b" is. Steps
    // are compared whole: "..b" is an ordinary name.
    const QStringList steps = relativePath.split(u'/');
    return std::none_of(steps.begin(), steps.end(),
                        [](const QString& step) { return step.isEmpty() || step == u"." || step == u".."; });
}

// Groups the change rows into one PersistentChange per transaction. It queries the reader several
// times, so the caller must hold a single read snapshot around it.
QList<PersistentChange> persistentChanges(const CatalogReader& reader, const ChangeToken& since)
{
    const CatalogReader::Info info = reader.info();
    // Sequences can only be compared within one library, so this check comes before those on the
    // sequence.
    if (since.libraryUuid != info.uuid)
        throw LibraryError(LibraryErrorCode::internalError, QStringLiteral("The change token belongs to another library."));
    if (since.sequence > reader.lastSequence())
        throw LibraryError(LibraryErrorCode::internalError, QStringLiteral("The change token lies ahead of the library."));
    // The first change the caller still needs is since.sequence + 1. With a floor of 10, token 9
    // needs 10 and passes, while token 8 needs 9 and has expired.
    if (since.sequence + 1 < info.historyFloor)
        throw LibraryError(LibraryErrorCode::changeTokenExpired,
                           QStringLiteral("The library no longer keeps the history since this change token."));

    const QHash<qint64, QSet<ChangeObjectType>> partial = reader.partialTransactions();
    QList<PersistentChange> changes;
    const QList<CatalogReader::ChangeRow> rows = reader.changesAfter(since.sequence);
    // No increment here: the inner loop advances by at least one row. Rows of one transaction must
    // be adjacent; sequences 5 and 6 of transaction 2 followed by 7 of transaction 3 give two
    // changes, with tokens 6 and 7.
    for (qsizetype i = 0; i < rows.size();) {
        const qint64 transaction = rows[i].transaction;
        QHash<ChangeObjectType, PersistentChangeDetails> details;
        qint64 last = rows[i].sequence;
        for (; i < rows.size() && rows[i].transaction == transaction; ++i) {
            rows[i].addTo(details);
            last = rows[i].sequence;
        }
        // The token carries the transaction's last sequence, so passing it back as `since` resumes
        // with the next transaction. A transaction not listed in `partial` gets an empty set of
        // cut types.
        changes.append(PersistentChange(ChangeToken{info.uuid, last}, std::move(details), partial.value(transaction)));
    }
    return changes;
}

} // namespace

// The watcher is made from the member, as the parameter has been moved from by then; m_reader must
// therefore be declared before m_watcher.
PhotoLibrary::PhotoLibrary(QString folder, std::shared_ptr<CatalogReader> reader)
    : m_folder(std::move(folder))
    , m_reader(std::move(reader))
    , m_watcher(std::make_unique<ChangeWatcher>(m_reader))
{
}

PhotoLibrary::~PhotoLibrary() = default;

std::shared_ptr<PhotoLibrary> PhotoLibrary::open(const QString& folder)
{
    // Made absolute once, so that resource paths built from it later do not depend on the working
    // directory.
    const QString absolute = QDir(folder).absolutePath();
    if (pathKind(absolute) != PathKind::folder)
        throw LibraryError(LibraryErrorCode::internalError, QStringLiteral("The photo library folder does not exist."),
                           absolute);
    auto reader = CatalogReader::open(QDir(absolute).filePath(QLatin1String(CatalogSchema::kCatalogFileName)));
    return std::shared_ptr<PhotoLibrary>(new PhotoLibrary(absolute, std::move(reader)));
}

QString PhotoLibrary::defaultLibraryFolder()
{
    // A variable that is set but empty counts as unset.
    const QString fromEnvironment = qEnvironmentVariable("LUMVALE_PHOTO_LIBRARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)).filePath(QStringLiteral("Photo Library"));
}

QUuid PhotoLibrary::libraryUuid() const
{
    return m_reader->info().uuid;
}

FetchResult<Asset> PhotoLibrary::fetchAssets(const FetchOptions& options, const FetchResultHead<Asset>& head) const
{
    // The second field limits the query to one collection and the third to given identifiers; an
    // absent value sets no such limit.
    return m_reader->fetchAssets({options, std::nullopt, std::nullopt}, head);
}

FetchResult<Asset> PhotoLibrary::fetchAssets(const LibraryCollection& collection, const FetchOptions& options,
                                             const FetchResultHead<Asset>& head) const
{
    return m_reader->fetchAssets({options, collection.localIdentifier, std::nullopt}, head);
}

FetchResult<Asset> PhotoLibrary::fetchAssets(const QStringList& localIdentifiers, const FetchOptions& options) const
{
    return m_reader->fetchAssets({options, std::nullopt, localIdentifiers});
}

qint64 PhotoLibrary::countAssets(const FetchOptions& options) const
{
    return m_reader->countAssets({options, std::nullopt, std::nullopt});
}

qint64 PhotoLibrary::countAssets(const LibraryCollection& collection, const FetchOptions& options) const
{
    return m_reader->countAssets({options, collection.localIdentifier, std::nullopt});
}

FetchResult<LibraryCollection> PhotoLibrary::fetchAssetCollections(AssetCollectionType type, int subtype) const
{
    CatalogReader::CollectionQuery query;
    query.kind = CatalogReader::CollectionQuery::Kind::byType;
    query.type = type;
    query.subtype = subtype;
    return m_reader->fetchCollections(query);
}

FetchResult<LibraryCollection> PhotoLibrary::fetchAssetCollections(const QStringList& localIdentifiers) const
{
    CatalogReader::CollectionQuery query;
    query.kind = CatalogReader::CollectionQuery::Kind::byIds;
    query.localIds = localIdentifiers;
    return m_reader->fetchCollections(query);
}

FetchResult<LibraryCollection> PhotoLibrary::fetchTopLevelUserCollections() const
{
    // Relies on a default-made CollectionQuery asking for the top level, so its defaults must keep
    // that meaning.
    return m_reader->fetchCollections({});
}

FetchResult<LibraryCollection> PhotoLibrary::fetchCollections(const LibraryCollection& folder) const
{
    CatalogReader::CollectionQuery query;
    query.kind = CatalogReader::CollectionQuery::Kind::inFolder;
    query.folderId = folder.localIdentifier;
    return m_reader->fetchCollections(query);
}

QList<AssetResource> PhotoLibrary::resources(const Asset& asset) const
{
    return resources(asset.localIdentifier);
}

QList<AssetResource> PhotoLibrary::resources(const QString& assetLocalIdentifier) const
{
    return m_reader->resources(assetLocalIdentifier);
}

// Judges only the text of the path and does not touch the disk: the file may be missing, and links
// are dealt with in openResourceFile().
QString PhotoLibrary::resourceFilePath(const AssetResource& resource) const
{
    if (!isInsideResources(resource.relativePath))
        throw LibraryError(LibraryErrorCode::invalidResource,
                           QStringLiteral("The catalog names a resource outside the library's resources folder."),
                           resource.relativePath);
    return m_folder + u'/' + QLatin1String(CatalogSchema::kResourcesFolderName) + u'/' + resource.relativePath;
}

// Returns an owned descriptor of a regular file or throws LibraryError; no other outcome reaches
// the caller.
FileDescriptor PhotoLibrary::openResourceFile(const AssetResource& resource) const
{
    // Comes first because it throws on a malformed catalog path before anything is opened.
    const QString path = resourceFilePath(resource);
    const QByteArray resources = sys::encodedPath(m_folder + u'/' + QLatin1String(CatalogSchema::kResourcesFolderName));
    // Serves only as the starting point for openat2. If it cannot be opened, `fd` stays -1 and its
    // errno is the one reported.
    FileDescriptor folder(::open(resources.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    int fd = -1;
    if (folder.isValid()) {
        open_how how{};
        how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
        // RESOLVE_BENEATH makes the kernel fail with EXDEV when any step, links included, would
        // leave the folder; links that stay inside are followed. Magic links such as those in
        // /proc fail with ELOOP.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        fd = int(::syscall(SYS_openat2, folder.get(), sys::encodedPath(resource.relativePath).constData(), &how,
                           sizeof how));
        // ENOSYS means the kernel has no openat2. O_NOFOLLOW then refuses a link as the last step
        // with ELOOP, even one that stays inside the folder.
        if (fd < 0 && errno == ENOSYS)
            fd = ::open(sys::encodedPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    // Saved at once, since later calls may overwrite errno.
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are resources.
        FileDescriptor file(fd);
        struct stat status {};
        error = sys::statDescriptor(file.get(), status);
        if (error == 0 && S_ISREG(status.st_mode))
            return file;
        // The stat worked but found a folder, FIFO or device; without a code of its own this case
        // would be reported below as error 0.
        if (error == 0)
            error = EINVAL;
    }
    if (error == EXDEV || error == ELOOP)
        throw LibraryError(LibraryErrorCode::invalidResource,
                           QStringLiteral("The resource leads outside the library's resources folder."), path);
    // The system error travels along as the cause, so callers can tell a missing file from a
    // denied one.
    throw LibraryError(LibraryErrorCode::invalidResource, QStringLiteral("The resource file cannot be read."), path,
                       Error::posix(error, {}, path).clone());
}

bool PhotoLibrary::isOffline() const
{
    return m_reader->info().offline;
}

void PhotoLibrary::registerChangeObserver(LibraryChangeObserver* observer)
{
    m_watcher->add(observer);
}

void PhotoLibrary::unregisterChangeObserver(LibraryChangeObserver* observer)
{
    m_watcher->remove(observer);
}

ChangeToken PhotoLibrary::currentChangeToken() const
{
    return ChangeToken{libraryUuid(), m_reader->lastSequence()};
}

// Throws LibraryError when the token is from another library, ahead of this one or expired. A
// token at the newest sequence gives an empty list.
QList<PersistentChange> PhotoLibrary::fetchPersistentChanges(const ChangeToken& since) const
{
    // One snapshot: a prune in between would otherwise leave a gap that looks complete.
    QList<PersistentChange> changes;
    m_reader->read([&] { changes = persistentChanges(*m_reader, since); });
    return changes;
}

} // namespace lv
