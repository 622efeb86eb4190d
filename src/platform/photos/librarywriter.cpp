/*
 * Creates, opens and edits a photo library on disk: a SQLite catalog plus a folder of resource
 * files that its rows name by relative path. Methods that change assets or collections open a
 * WriteTransaction, turn local identifiers into row ids, alter the tables, record history rows and
 * commit; an exception before the commit rolls the catalog back. New files are copied in before
 * the commit and replaced ones unlinked after it, so the catalog does not lose a file it still
 * names when a step fails.
 */
#include "platform/photos/librarywriter.h"

#include "platform/fs/syscalls.h"
#include "platform/photos/catalogschema.h"
#include "platform/photos/changeobjecttype.h"
#include "platform/photos/filecopier.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/pathkind.h"
#include "platform/photos/sqliteconnection.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>

#include <cerrno>

namespace lv {

namespace {

using ChangeKind = CatalogSchema::ChangeKind;
using Kind = LibraryCollection::Kind;

// Gives a 36-character upper-case UUID followed by the suffix. Callers that name files cut the
// identifier back with left(36), since the suffix contains slashes.
QString newLocalId(const char* suffix)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1String(suffix);
}

// Also thrown for an object of the wrong kind, such as a folder passed where an album is expected.
[[noreturn]] void notFound(const QString& localId)
{
    throw LibraryError(LibraryErrorCode::identifierNotFound, QStringLiteral("No such object in the library."), localId);
}

// One writing transaction: rolls back unless committed, and records its changes
// under the sequence number its first change row takes.
class WriteTransaction {
public:
    explicit WriteTransaction(SqliteConnection& db)
        : m_db(db)
    {
        // IMMEDIATE takes the write lock at once, so no other writer can add a change row between
        // reading the next sequence number and recording under it.
        m_db.execute("BEGIN IMMEDIATE");
        SqliteStatement& next = m_db.statement("SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'changes'), 0) + 1");
        // With 41 as the last number handed out, this transaction is 42, and its change rows 42,
        // 43 and so on all carry txn 42. pruneHistory relies on txn being the sequence of the
        // first row.
        m_transaction = next.step() ? next.int64(0) : 1;
        next.reset();
    }
    ~WriteTransaction()
    {
        if (!m_committed)
            sqlite3Rollback();
    }

    // Must come before commit(), so that the history row and the edit it describes appear together
    // or not at all.
    void record(ChangeObjectType type, const QString& localId, ChangeKind kind)
    {
        m_db.statement("INSERT INTO changes (txn, object_type, local_id, kind) VALUES (?, ?, ?, ?)")
            .bind(1, m_transaction)
            .bind(2, qint64(type))
            .bind(3, localId)
            .bind(4, qint64(kind))
            .run();
    }
    void commit()
    {
        m_db.execute("COMMIT");
        // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
        m_committed = true;
    }

private:
    void sqlite3Rollback() noexcept
    {
        // Runs from the destructor, often while another exception is unwinding, so a database
        // error must not escape here.
        try {
            m_db.execute("ROLLBACK");
        } catch (const Error&) {
            // Nothing is left to undo when SQLite already rolled back.
        }
    }

    SqliteConnection& m_db;
    qint64 m_transaction = 0;
    bool m_committed = false;
};

// Makes a folder of the library, and the folders above it, unless it is there.
void makeFolder(const QString& path)
{
    // Tries the folder itself first and climbs only on ENOENT. For a/b/c with only a present, c
    // fails, b is made, and c is tried again. The parent != path test ends the climb at the root.
    int error = sys::makeFolder(path);
    const QString parent = QFileInfo(path).path();
    if (error == ENOENT && parent != path) {
        makeFolder(parent);
        error = sys::makeFolder(path);
    }
    // An existing folder is fine, even one made by someone else in the meantime; a file of that
    // name is an error.
    if (error != 0 && !(error == EEXIST && pathKind(path) == PathKind::folder))
        throw LibraryError(LibraryErrorCode::internalError, QStringLiteral("Cannot create a folder of the library."), path,
                           Error::posix(error, {}, path).clone());
}

bool isAbsentOrEmptyFolder(const QString& path)
{
    FileDescriptor folder;
    // Only ENOENT counts as absent. Another failure, such as a regular file at the path, leaves
    // the descriptor invalid and gives false, so create() refuses the path.
    if (sys::openPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder) == ENOENT)
        return true;
    bool empty = folder.isValid();
    if (empty)
        sys::listFolder(folder.get(), [&](const QByteArray&, quint64) { empty = false; });
    return empty;
}

// Files copied into resources/ for a transaction; removed again unless kept.
class StagedFiles {
public:
    explicit StagedFiles(QString resourcesFolder)
        : m_folder(std::move(resourcesFolder))
    {
    }
    // addAssets and edit declare this object before their transaction, so it is destroyed after
    // it: the rows are rolled back first and their files removed next. Keep that order of
    // declaration.
    ~StagedFiles()
    {
        if (!m_kept)
            removeAll();
    }

    struct Staged {
        QString relativePath;
        qint64 size = 0;
    };

    // Stored as "<first two of stem>/<stem>_<ordinal>.<suffix>".
    Staged stage(const NewResource& resource, const QString& stem, int ordinal)
    {
        const QString suffix = QFileInfo(resource.sourcePath).suffix().toLower();
        // A stem starting with 3F, ordinal 0 and a source named IMG_1.JPG give "3F/<stem>_0.jpg".
        // A source without a suffix gets no trailing dot.
        const QString relative = stem.left(2) + u'/' + stem + u'_' + QString::number(ordinal)
            + (suffix.isEmpty() ? QString() : u'.' + suffix);
        makeFolder(m_folder + u'/' + stem.left(2));
        FileCopier::copyFile(resource.sourcePath, m_folder + u'/' + relative);
        m_paths.append(relative);
        // The size is taken from the copy and not from the source, so file_size describes the file
        // the library really holds.
        struct stat status {};
        if (const int error = sys::statPath(m_folder + u'/' + relative, false, status))
            throw Error::posix(error, QStringLiteral("The copied resource cannot be examined."), m_folder + u'/' + relative);
        return {relative, qint64(status.st_size)};
    }
    // To be called after the commit; from then on the catalog names these files and they must
    // outlive this object.
    void keep() { m_kept = true; }

private:
    void removeAll()
    {
        for (const QString& path : std::as_const(m_paths))
            sys::unlinkPath(m_folder + u'/' + path);
    }

    QString m_folder;
    QStringList m_paths;
    bool m_kept = false;
};

qint64 assetRowId(SqliteConnection& db, const QString& localId)
{
    SqliteStatement& row = db.statement("SELECT id FROM assets WHERE local_id = ?");
    row.bind(1, localId);
    if (!row.step())
        notFound(localId);
    // The id is copied out before reset(), which ends the row and keeps the SELECT from staying
    // active through the writes that follow.
    const qint64 id = row.int64(0);
    row.reset();
    return id;
}

struct CollectionRow {
    qint64 id = 0;
    Kind kind = Kind::album;
};

CollectionRow collectionRow(SqliteConnection& db, const QString& localId)
{
    SqliteStatement& row = db.statement("SELECT id, kind FROM collections WHERE local_id = ?");
    row.bind(1, localId);
    if (!row.step())
        notFound(localId);
    // The stored number is cast straight to Kind, and insertCollection writes it the same way, so
    // renumbering the enumerators would misread existing catalogs.
    const CollectionRow found{row.int64(0), Kind(row.int64(1))};
    row.reset();
    return found;
}

ChangeObjectType objectType(Kind kind)
{
    return kind == Kind::folder ? ChangeObjectType::collectionList : ChangeObjectType::assetCollection;
}

// Folders and smart albums are turned away as not found, so the membership methods work on albums
// and shared albums alone.
CollectionRow albumRow(SqliteConnection& db, const QString& localId)
{
    const CollectionRow album = collectionRow(db, localId);
    if (album.kind != Kind::album && album.kind != Kind::sharedAlbum)
        notFound(localId);
    return album;
}

// The asset row must already exist, and the ordinal must be the one the file was staged for. An
// empty original filename falls back to the name of the source file. The path stays relative to
// the resources folder, so it does not depend on where the library lies.
void insertResource(SqliteConnection& db, qint64 assetRow, int ordinal, const NewResource& resource,
                    const StagedFiles::Staged& staged)
{
    db.statement("INSERT INTO resources (asset_id, ordinal, type, original_filename, uniform_type_identifier,"
                 " file_size, path, availability) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, assetRow)
        .bind(2, qint64(ordinal))
        .bind(3, qint64(resource.type))
        .bind(4, resource.originalFilename.isEmpty() ? QFileInfo(resource.sourcePath).fileName() : resource.originalFilename)
        .bind(5, resource.uniformTypeIdentifier)
        .bind(6, staged.size)
        .bind(7, staged.relativePath)
        .bind(8, qint64(resource.availability))
        .run();
}

// Decides has_adjustments for a new asset: one that arrives with an edit resource counts as
// adjusted from the start.
bool carriesEdit(const QList<NewResource>& resources)
{
    return std::any_of(resources.begin(), resources.end(), [](const NewResource& r) { return isEditResource(r.type); });
}

// Paths of the asset's resources of the given kind, and removes their rows.
QStringList takeResources(SqliteConnection& db, qint64 assetRow, bool editOnly)
{
    SqliteStatement& rows = db.statement("SELECT id, type, path FROM resources WHERE asset_id = ?");
    rows.bind(1, assetRow);
    QStringList paths;
    QList<qint64> ids;
    // Ids are gathered first and deleted after the loop, because changing a table while a SELECT
    // still walks it leaves open which rows the SELECT returns. The paths go back to the caller,
    // which unlinks the files once the transaction has committed.
    while (rows.step()) {
        if (!editOnly || isEditResource(AssetResourceType(rows.int64(1)))) {
            ids.append(rows.int64(0));
            paths.append(rows.text(2));
        }
    }
    rows.reset();
    for (qint64 id : ids)
        db.statement("DELETE FROM resources WHERE id = ?").bind(1, id).run();
    return paths;
}

// Runs a query for a single number and gives 0 when it has no row. Without a parent nothing is
// bound, so the query must then have no parameter. COALESCE(MAX(position), -1) + 1 gives 0 for an
// empty list and 5 after position 4. edit() uses it for ordinals and the edit number too.
qint64 nextPosition(SqliteConnection& db, const QByteArray& sql, const std::optional<qint64>& parent)
{
    SqliteStatement& row = db.statement(sql);
    if (parent)
        row.bind(1, *parent);
    const qint64 position = row.step() ? row.int64(0) : 0;
    row.reset();
    return position;
}

} // namespace

LibraryWriter::LibraryWriter(QString folder, std::unique_ptr<SqliteConnection> connection)
    : m_folder(std::move(folder))
    , m_db(std::move(connection))
{
    // SQLite keeps this setting per connection and ignores it inside a transaction, so it is set
    // here, before a method can begin one.
    m_db->execute("PRAGMA foreign_keys = ON");
}

LibraryWriter::LibraryWriter(LibraryWriter&&) noexcept = default;
LibraryWriter& LibraryWriter::operator=(LibraryWriter&&) noexcept = default;
LibraryWriter::~LibraryWriter() = default;

// Checks for emptiness before making anything, so existing content is left alone. The path is made
// absolute because m_folder is used for later file work, which a change of working directory would
// otherwise misdirect.
LibraryWriter LibraryWriter::create(const QString& folder)
{
    const QString absolute = QDir(folder).absolutePath();
    if (!isAbsentOrEmptyFolder(absolute))
        throw LibraryError(LibraryErrorCode::internalError, QStringLiteral("The folder for a new library is not empty."),
                           absolute);
    makeFolder(absolute);
    makeFolder(absolute + u'/' + QLatin1String(CatalogSchema::kResourcesFolderName));
    auto db = std::make_unique<SqliteConnection>(absolute + u'/' + QLatin1String(CatalogSchema::kCatalogFileName),
                                                 SqliteConnection::Mode::create);
    CatalogSchema::create(*db, QUuid::createUuid());
    return LibraryWriter(absolute, std::move(db));
}

LibraryWriter LibraryWriter::open(const QString& folder)
{
    const QString absolute = QDir(folder).absolutePath();
    const QString catalog = absolute + u'/' + QLatin1String(CatalogSchema::kCatalogFileName);
    if (pathKind(catalog) != PathKind::regularFile)
        throw LibraryError(LibraryErrorCode::internalError, QStringLiteral("The library has no catalog."), catalog);
    auto db = std::make_unique<SqliteConnection>(catalog, SqliteConnection::Mode::readWrite);
    // Checked before the journal mode is set, since switching to WAL is written into the database
    // file and a catalog that fails the check should stay as it was.
    CatalogSchema::check(*db);
    db->execute("PRAGMA journal_mode = WAL");
    return LibraryWriter(absolute, std::move(db));
}

QString LibraryWriter::addAsset(const NewAsset& asset)
{
    return addAssets({asset}).constFirst();
}

// All or nothing: one failing asset drops the whole batch. Files are copied before the transaction
// begins, so the write lock is not held during slow copies. The returned identifiers follow the
// order of the input.
QStringList LibraryWriter::addAssets(const QList<NewAsset>& assets)
{
    StagedFiles files(m_folder + u'/' + QLatin1String(CatalogSchema::kResourcesFolderName));
    QStringList ids;
    QList<QList<StagedFiles::Staged>> staged;
    for (const NewAsset& asset : assets) {
        ids.append(newLocalId("/L0/001"));
        QList<StagedFiles::Staged> forAsset;
        for (int ordinal = 0; ordinal < asset.resources.size(); ++ordinal)
            forAsset.append(files.stage(asset.resources[ordinal], ids.last().left(36), ordinal));
        staged.append(forAsset);
    }
    WriteTransaction transaction(*m_db);
    for (qsizetype i = 0; i < assets.size(); ++i) {
        const NewAsset& asset = assets[i];
        m_db->statement("INSERT INTO assets (local_id, creation_date, media_type, media_subtypes, pixel_width,"
                        " pixel_height, duration, is_favorite, has_adjustments, uniform_type_identifier, is_hidden,"
                        " source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, ids[i])
            .bind(2, asset.creationDate ? std::optional<double>(asset.creationDate->secondsSinceReferenceDate())
                                        : std::nullopt)
            .bind(3, qint64(asset.mediaType))
            .bind(4, qint64(asset.mediaSubtypes))
            .bind(5, asset.pixelWidth)
            .bind(6, asset.pixelHeight)
            .bind(7, asset.duration)
            .bind(8, qint64(asset.isFavorite))
            .bind(9, qint64(carriesEdit(asset.resources)))
            .bind(10, asset.uniformTypeIdentifier)
            .bind(11, qint64(asset.isHidden))
            .bind(12, qint64(asset.sourceType))
            .run();
        // Read before insertResource runs, as each of its inserts replaces the connection's last
        // row id.
        const qint64 row = m_db->lastInsertRowId();
        for (int ordinal = 0; ordinal < asset.resources.size(); ++ordinal)
            insertResource(*m_db, row, ordinal, asset.resources[ordinal], staged[i][ordinal]);
        transaction.record(ChangeObjectType::asset, ids[i], ChangeKind::inserted);
    }
    transaction.commit();
    // Only now do the files belong to the library; an exception before this point removes them.
    files.keep();
    return ids;
}

void LibraryWriter::setFavorite(const QString& assetId, bool favorite)
{
    WriteTransaction transaction(*m_db);
    // assetRowId runs a second statement while this one is half bound, so a reference from
    // statement() must stay valid across further calls. An unknown asset throws there, before the
    // UPDATE runs.
    m_db->statement("UPDATE assets SET is_favorite = ? WHERE id = ?")
        .bind(1, qint64(favorite))
        .bind(2, assetRowId(*m_db, assetId))
        .run();
    transaction.record(ChangeObjectType::asset, assetId, ChangeKind::updated);
    transaction.commit();
}

void LibraryWriter::setHidden(const QString& assetId, bool hidden)
{
    WriteTransaction transaction(*m_db);
    // content_seq is left alone here and in setFavorite: the asset counts as updated, but its
    // content does not.
    m_db->statement("UPDATE assets SET is_hidden = ? WHERE id = ?")
        .bind(1, qint64(hidden))
        .bind(2, assetRowId(*m_db, assetId))
        .run();
    transaction.record(ChangeObjectType::asset, assetId, ChangeKind::updated);
    transaction.commit();
}

// Replaces the asset's edit resources and leaves the other ones in place. Copying happens inside
// the transaction here, because the file names depend on content_seq, which must not move under
// another writer.
void LibraryWriter::edit(const QString& assetId, const QList<NewResource>& editResources)
{
    const QString resources = m_folder + u'/' + QLatin1String(CatalogSchema::kResourcesFolderName);
    StagedFiles files(resources);
    WriteTransaction transaction(*m_db);
    const qint64 row = assetRowId(*m_db, assetId);
    const QStringList replaced = takeResources(*m_db, row, true);
    // Counted after the old edit rows are gone: with originals at 0 and 1 and an earlier edit at
    // 2, the new edit starts at 2 again.
    const int first = int(nextPosition(*m_db, "SELECT COALESCE(MAX(ordinal), -1) + 1 FROM resources WHERE asset_id = ?", row));
    // The number keeps new files apart from the replaced ones, which stay on disk until after the
    // commit. With content_seq 3 the first file ends in "_e4_0" plus its suffix.
    const int editNumber = int(nextPosition(*m_db, "SELECT content_seq + 1 FROM assets WHERE id = ?", row));
    for (int i = 0; i < editResources.size(); ++i) {
        const auto staged = files.stage(editResources[i], assetId.left(36) + QStringLiteral("_e") + QString::number(editNumber), i);
        insertResource(*m_db, row, first + i, editResources[i], staged);
    }
    m_db->statement("UPDATE assets SET has_adjustments = 1, content_seq = content_seq + 1 WHERE id = ?").bind(1, row).run();
    transaction.record(ChangeObjectType::asset, assetId, ChangeKind::updated);
    transaction.commit();
    files.keep();
    // Unlinked only after the commit; before it, a rollback would bring back rows whose files were
    // gone.
    for (const QString& path : replaced)
        sys::unlinkPath(resources + u'/' + path);
}

void LibraryWriter::revert(const QString& assetId)
{
    WriteTransaction transaction(*m_db);
    const qint64 row = assetRowId(*m_db, assetId);
    const QStringList removed = takeResources(*m_db, row, true);
    // content_seq goes up on a revert too, never back: after edit 4 a revert makes it 5 and the
    // next edit is 6. The image did change, and edit file names are not used twice.
    m_db->statement("UPDATE assets SET has_adjustments = 0, content_seq = content_seq + 1 WHERE id = ?").bind(1, row).run();
    transaction.record(ChangeObjectType::asset, assetId, ChangeKind::updated);
    transaction.commit();
    for (const QString& path : removed)
        sys::unlinkPath(m_folder + u'/' + QLatin1String(CatalogSchema::kResourcesFolderName) + u'/' + path);
}

// One transaction for the whole list. An identifier given twice fails on its second lookup, as its
// row is already gone, and that undoes the entire call.
void LibraryWriter::deleteAssets(const QStringList& assetIds)
{
    WriteTransaction transaction(*m_db);
    QStringList removed;
    QSet<QString> albums;
    for (const QString& assetId : assetIds) {
        const qint64 row = assetRowId(*m_db, assetId);
        // The albums are looked up before the asset is deleted, while its membership rows can
        // still be joined. Being a set, an album that loses three assets is recorded once.
        SqliteStatement& members = m_db->statement(
            "SELECT c.local_id FROM collection_assets m JOIN collections c ON c.id = m.collection_id WHERE m.asset_id = ?");
        members.bind(1, row);
        while (members.step())
            albums.insert(members.text(0));
        members.reset();
        removed += takeResources(*m_db, row, false);
        m_db->statement("DELETE FROM assets WHERE id = ?").bind(1, row).run();
        transaction.record(ChangeObjectType::asset, assetId, ChangeKind::deleted);
    }
    // Losing members changes an album, so it gets its own history row; LibraryChange then reads
    // album results again in full.
    for (const QString& album : std::as_const(albums))
        transaction.record(ChangeObjectType::assetCollection, album, ChangeKind::updated);
    transaction.commit();
    for (const QString& path : std::as_const(removed))
        sys::unlinkPath(m_folder + u'/' + QLatin1String(CatalogSchema::kResourcesFolderName) + u'/' + path);
}

namespace {

// Adds the collection behind its siblings and records it; the caller owns the transaction and
// commits. A parent that exists but is not a folder is reported as not found.
QString insertCollection(SqliteConnection& db, WriteTransaction& transaction, Kind kind, int subtype,
                         const QString& title, const std::optional<QString>& parentId)
{
    std::optional<qint64> parent;
    if (parentId) {
        const CollectionRow folder = collectionRow(db, *parentId);
        if (folder.kind != Kind::folder)
            notFound(*parentId);
        parent = folder.id;
    }
    // The top level needs its own query, because in SQL "parent_id = NULL" matches no row.
    const qint64 position =
        parent ? nextPosition(db, "SELECT COALESCE(MAX(position), -1) + 1 FROM collections WHERE parent_id = ?", parent)
               : nextPosition(db, "SELECT COALESCE(MAX(position), -1) + 1 FROM collections WHERE parent_id IS NULL",
                              std::nullopt);
    const QString localId = newLocalId(kind == Kind::folder ? "/L0/020" : "/L0/040");
    SqliteStatement& insert =
        db.statement("INSERT INTO collections (local_id, kind, subtype, title, parent_id, position) VALUES (?, ?, ?, ?, ?, ?)");
    insert.bind(1, localId).bind(2, qint64(kind)).bind(3, qint64(subtype)).bind(4, title).bind(6, position);
    // The null is bound explicitly, since SQLite keeps bound values over a reset and a reused
    // statement could carry the parent of an earlier insert.
    if (parent)
        insert.bind(5, *parent);
    else
        insert.bindNull(5);
    insert.run();
    transaction.record(objectType(kind), localId, ChangeKind::inserted);
    // The parent folder's contents changed as well, so it is recorded beside the new collection.
    if (parentId)
        transaction.record(ChangeObjectType::collectionList, *parentId, ChangeKind::updated);
    return localId;
}

} // namespace

QString LibraryWriter::createAlbum(const QString& title, const std::optional<QString>& folderId)
{
    WriteTransaction transaction(*m_db);
    const QString id = insertCollection(*m_db, transaction, Kind::album, AssetCollectionSubtype::albumRegular, title, folderId);
    transaction.commit();
    return id;
}

QString LibraryWriter::createSharedAlbum(const QString& title)
{
    WriteTransaction transaction(*m_db);
    const QString id =
        insertCollection(*m_db, transaction, Kind::sharedAlbum, AssetCollectionSubtype::albumCloudShared, title, std::nullopt);
    transaction.commit();
    return id;
}

QString LibraryWriter::createFolder(const QString& title, const std::optional<QString>& parentFolderId)
{
    WriteTransaction transaction(*m_db);
    const QString id =
        insertCollection(*m_db, transaction, Kind::folder, AssetCollectionSubtype::albumRegular, title, parentFolderId);
    transaction.commit();
    return id;
}

void LibraryWriter::addToAlbum(const QString& albumId, const QStringList& assetIds)
{
    WriteTransaction transaction(*m_db);
    const CollectionRow album = albumRow(*m_db, albumId);
    for (const QString& assetId : assetIds) {
        const qint64 asset = assetRowId(*m_db, assetId);
        // Read afresh for each asset, so the list is appended in its own order. OR IGNORE skips a
        // row that would break a constraint instead of failing the call, and a skipped row leaves
        // no gap.
        const qint64 position = nextPosition(
            *m_db, "SELECT COALESCE(MAX(position), -1) + 1 FROM collection_assets WHERE collection_id = ?", album.id);
        m_db->statement("INSERT OR IGNORE INTO collection_assets (collection_id, asset_id, position) VALUES (?, ?, ?)")
            .bind(1, album.id)
            .bind(2, asset)
            .bind(3, position)
            .run();
    }
    // One row for the album however many assets came in; the assets themselves are not recorded as
    // changed.
    transaction.record(ChangeObjectType::assetCollection, albumId, ChangeKind::updated);
    transaction.commit();
}

void LibraryWriter::removeFromAlbum(const QString& albumId, const QStringList& assetIds)
{
    WriteTransaction transaction(*m_db);
    const CollectionRow album = albumRow(*m_db, albumId);
    for (const QString& assetId : assetIds) {
        // An asset that is not a member deletes nothing, while an unknown one throws. Later
        // positions are not closed up: removing 1 from 0, 1, 2 leaves 0 and 2, and the next asset
        // added gets 3.
        m_db->statement("DELETE FROM collection_assets WHERE collection_id = ? AND asset_id = ?")
            .bind(1, album.id)
            .bind(2, assetRowId(*m_db, assetId))
            .run();
    }
    transaction.record(ChangeObjectType::assetCollection, albumId, ChangeKind::updated);
    transaction.commit();
}

void LibraryWriter::reorderAlbum(const QString& albumId, const QStringList& assetIds)
{
    WriteTransaction transaction(*m_db);
    const CollectionRow album = albumRow(*m_db, albumId);
    // Members left out of the list keep their order behind the listed ones.
    m_db->statement("UPDATE collection_assets SET position = position + ? WHERE collection_id = ?")
        .bind(1, qint64(assetIds.size()))
        .bind(2, album.id)
        .run();
    // With A, B, C at 0, 1, 2 and the list C, A, the shift by two gives 2, 3, 4; then C takes 0
    // and A takes 1, leaving B behind them at 3.
    for (qsizetype i = 0; i < assetIds.size(); ++i) {
        m_db->statement("UPDATE collection_assets SET position = ? WHERE collection_id = ? AND asset_id = ?")
            .bind(1, qint64(i))
            .bind(2, album.id)
            .bind(3, assetRowId(*m_db, assetIds[i]))
            .run();
    }
    transaction.record(ChangeObjectType::assetCollection, albumId, ChangeKind::updated);
    transaction.commit();
}

void LibraryWriter::rename(const QString& collectionId, const QString& title)
{
    WriteTransaction transaction(*m_db);
    const CollectionRow collection = collectionRow(*m_db, collectionId);
    m_db->statement("UPDATE collections SET title = ? WHERE id = ?").bind(1, title).bind(2, collection.id).run();
    // Accepts any kind of collection, so the object type follows from the stored kind.
    transaction.record(objectType(collection.kind), collectionId, ChangeKind::updated);
    transaction.commit();
}

void LibraryWriter::pruneHistory(qint64 requested)
{
    // Capped at one past the last number handed out: with 50 as the last, a request for 100
    // becomes 51, which clears the history without setting the floor beyond sequences still to
    // come.
    const qint64 sequence = std::min(requested, lastSequence() + 1);
    m_db->execute("BEGIN IMMEDIATE");
    try {
        // A transaction cut in two keeps only part of its details: of the types whose rows go.
        CatalogSchema::keepPartialObjectTypes(*m_db);
        // Both inserts must precede the DELETE, as they read the rows it removes. If rows 5, 6 and
        // 7 share txn 5, pruning at 7 notes the types of 5 and 6 and marks txn 5 as partial. When
        // no row is left at or above the cut, the subqueries are NULL and nothing is noted.
        m_db->statement("INSERT OR IGNORE INTO partial_object_types (txn, object_type)"
                        " SELECT DISTINCT txn, object_type FROM changes WHERE seq < ?1 AND txn ="
                        " (SELECT txn FROM changes WHERE seq = (SELECT MIN(seq) FROM changes WHERE seq >= ?1))")
            .bind(1, sequence)
            .run();
        m_db->statement("INSERT OR IGNORE INTO partial_transactions (txn) SELECT txn FROM changes WHERE seq ="
                        " (SELECT MIN(seq) FROM changes WHERE seq >= ?1) AND txn < ?1")
            .bind(1, sequence)
            .run();
        m_db->statement("DELETE FROM changes WHERE seq < ?").bind(1, sequence).run();
        // MAX keeps the floor from moving back when a later call asks for a lower sequence.
        m_db->statement("UPDATE library SET history_floor = MAX(history_floor, ?) WHERE id = 1").bind(1, sequence).run();
        m_db->execute("COMMIT");
    } catch (...) {
        m_db->execute("ROLLBACK");
        throw;
    }
}

qint64 LibraryWriter::lastSequence() const
{
    // Read from SQLite's own counter and not from the changes table, so the number survives
    // pruning of every row. Before the first change the counter has no row and the result is 0.
    SqliteStatement& row = m_db->statement("SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'changes'), 0)");
    const qint64 sequence = row.step() ? row.int64(0) : 0;
    row.reset();
    return sequence;
}

void LibraryWriter::setOffline(bool offline)
{
    // A single statement that needs no explicit transaction; it records no history row, so the
    // change history does not show it.
    m_db->statement("UPDATE library SET offline = ? WHERE id = 1").bind(1, qint64(offline)).run();
}

} // namespace lv
