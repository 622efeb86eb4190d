/*
 * Sets up a library catalog's SQLite tables and decides whether an existing file can be read,
 * going by the version number SQLite stores with the database. Creation writes the tables, the
 * single library row and the version in one transaction, so a catalog never appears half made. The
 * table of partial object types can be missing from a catalog of the same version, so its presence
 * is looked up in the schema instead of being derived from the version number. Adding it later
 * fills it from the transactions already recorded as partial.
 */
#include "platform/photos/catalogschema.h"

#include "platform/core/date.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/sqliteconnection.h"

namespace lv {

namespace {

// The CHECK on `library` limits it to one row. AUTOINCREMENT on `changes` keeps a sequence number
// from being used again even after the newest rows are deleted, so a remembered sequence never
// comes to mean a different change. SQLite uses the partial index `assets_in_timeline` only for
// queries whose conditions imply its WHERE clause. The cascades act only on connections that have
// foreign key enforcement turned on.
constexpr auto kTables = R"sql(
CREATE TABLE library (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    uuid TEXT NOT NULL,
    created_at REAL NOT NULL,
    history_floor INTEGER NOT NULL DEFAULT 1,
    offline INTEGER NOT NULL DEFAULT 0);
CREATE TABLE assets (
    id INTEGER PRIMARY KEY,
    local_id TEXT NOT NULL UNIQUE,
    creation_date REAL,
    media_type INTEGER NOT NULL,
    media_subtypes INTEGER NOT NULL DEFAULT 0,
    pixel_width INTEGER NOT NULL DEFAULT 0,
    pixel_height INTEGER NOT NULL DEFAULT 0,
    duration REAL NOT NULL DEFAULT 0,
    is_favorite INTEGER NOT NULL DEFAULT 0,
    has_adjustments INTEGER NOT NULL DEFAULT 0,
    uniform_type_identifier TEXT NOT NULL DEFAULT '',
    is_hidden INTEGER NOT NULL DEFAULT 0,
    is_trashed INTEGER NOT NULL DEFAULT 0,
    source INTEGER NOT NULL DEFAULT 1,
    content_seq INTEGER NOT NULL DEFAULT 0);
CREATE INDEX assets_by_date ON assets (creation_date, id);
CREATE INDEX assets_in_timeline ON assets (creation_date, id, local_id)
    WHERE is_trashed = 0 AND source = 1 AND is_hidden = 0;
CREATE INDEX assets_by_favorite ON assets (is_favorite, creation_date, id);
CREATE TABLE resources (
    id INTEGER PRIMARY KEY,
    asset_id INTEGER NOT NULL REFERENCES assets (id) ON DELETE CASCADE,
    ordinal INTEGER NOT NULL,
    type INTEGER NOT NULL,
    original_filename TEXT NOT NULL,
    uniform_type_identifier TEXT NOT NULL,
    file_size INTEGER NOT NULL,
    path TEXT NOT NULL,
    availability INTEGER NOT NULL DEFAULT 0);
CREATE INDEX resources_by_asset ON resources (asset_id, ordinal);
CREATE TABLE collections (
    id INTEGER PRIMARY KEY,
    local_id TEXT NOT NULL UNIQUE,
    kind INTEGER NOT NULL,
    subtype INTEGER NOT NULL,
    title TEXT,
    parent_id INTEGER REFERENCES collections (id) ON DELETE CASCADE,
    position INTEGER NOT NULL);
CREATE INDEX collections_by_parent ON collections (parent_id, position);
CREATE TABLE collection_assets (
    collection_id INTEGER NOT NULL REFERENCES collections (id) ON DELETE CASCADE,
    asset_id INTEGER NOT NULL REFERENCES assets (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    PRIMARY KEY (collection_id, asset_id));
CREATE INDEX collection_assets_by_position ON collection_assets (collection_id, position);
CREATE INDEX collection_assets_by_asset ON collection_assets (asset_id);
CREATE TABLE changes (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    txn INTEGER NOT NULL,
    object_type INTEGER NOT NULL,
    local_id TEXT NOT NULL,
    kind INTEGER NOT NULL);
CREATE INDEX changes_by_txn ON changes (txn);
CREATE TABLE partial_transactions (txn INTEGER PRIMARY KEY);
)sql";

// The object types whose rows pruning took from a transaction it cut in two.
constexpr auto kPartialObjectTypes
    = "CREATE TABLE partial_object_types (txn INTEGER NOT NULL, object_type INTEGER NOT NULL,"
      " PRIMARY KEY (txn, object_type))";

} // namespace

// Expects a database without these tables: the CREATE statements have no IF NOT EXISTS and fail on
// a second run.
void CatalogSchema::create(SqliteConnection& db, const QUuid& libraryUuid)
{
    // Stands before BEGIN because SQLite cannot switch to or from WAL inside a transaction. The
    // mode is stored in the file, so later connections get it too.
    db.execute("PRAGMA journal_mode = WAL");
    // IMMEDIATE takes the write lock here, so a competing writer is met before any table is made
    // and not halfway through.
    db.execute("BEGIN IMMEDIATE");
    db.execute(kTables);
    db.execute(kPartialObjectTypes);
    // The id is fixed at 1 to satisfy the table's CHECK; `history_floor` and `offline` start at
    // their defaults, 1 and 0.
    db.statement("INSERT INTO library (id, uuid, created_at) VALUES (1, ?, ?)")
        .bind(1, libraryUuid.toString(QUuid::WithoutBraces).toUpper())
        .bind(2, Date::now().secondsSinceReferenceDate())
        .run();
    db.execute(QByteArray("PRAGMA user_version = ").append(QByteArray::number(kVersion)).constData());
    db.execute("COMMIT");
}

// With kVersion at 1, a found version of 0 is refused as no catalog, 1 passes, and 2 is refused as
// newer.
void CatalogSchema::check(SqliteConnection& db)
{
    SqliteStatement& version = db.statement("PRAGMA user_version");
    const int found = version.step() ? int(version.int64(0)) : 0;
    version.reset();
    // SQLite reports 0 for a database whose version was never set, which includes a new, empty
    // one.
    if (found == 0)
        throw LibraryError(LibraryErrorCode::internalError, QStringLiteral("The file is not a photo library catalog."),
                           db.path());
    if (found > kVersion)
        throw LibraryError(LibraryErrorCode::internalError,
                           QStringLiteral("The catalog was written by a newer version (schema %1, this one reads %2).")
                               .arg(found)
                               .arg(kVersion),
                           db.path());
}

// keepPartialObjectTypes() writes one row per member of this set, so a type added to the enum has
// to be added here as well.
QSet<ChangeObjectType> CatalogSchema::changeObjectTypes()
{
    return {ChangeObjectType::asset, ChangeObjectType::assetCollection, ChangeObjectType::collectionList};
}

bool CatalogSchema::keepsPartialObjectTypes(SqliteConnection& db)
{
    SqliteStatement& table
        = db.statement("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'partial_object_types'");
    const bool kept = table.step();
    // The result is taken first and the statement reset, so that the read does not stay open into
    // the caller's next step.
    table.reset();
    return kept;
}

// A second call finds the table and changes nothing.
void CatalogSchema::keepPartialObjectTypes(SqliteConnection& db)
{
    if (keepsPartialObjectTypes(db))
        return;
    db.execute(kPartialObjectTypes);
    // Which types lost rows was not recorded, so all are assumed. With transactions 7 and 9 in
    // `partial_transactions`, the three passes write six rows: 7 and 9, each with types 1, 2 and
    // 3.
    for (const ChangeObjectType type : changeObjectTypes())
        db.statement("INSERT INTO partial_object_types (txn, object_type) SELECT txn, ? FROM partial_transactions")
            .bind(1, qint64(type))
            .run();
}

} // namespace lv
