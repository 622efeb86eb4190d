/*
 * Turns typed queries into SQL with bound parameters and reads the catalog through a read-only
 * connection for each calling thread. open checks the file, the schema and the library record
 * before it hands out a reader. Asset fetches compile their query, read the rows and the change
 * sequence in one snapshot, and wrap them in a result that can run the same query again. A fetch
 * may instead be cut from the rows of the whole timeline, if a result still holds them and the
 * sequence has not moved. The mutex guards the connection map and the timeline pointer, not the
 * reads.
 */
#include "platform/photos/catalogreader.h"

#include "platform/photos/assetrows.h"
#include "platform/photos/catalogschema.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/pathkind.h"
#include "platform/photos/sqliteconnection.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <variant>

namespace lv {

namespace {

using Binding = std::variant<qint64, double, QString>;

// Reads by column number, so a query passed here must select local_id, kind, subtype and title in
// that order.
LibraryCollection readCollection(const SqliteStatement& row)
{
    LibraryCollection collection;
    collection.localIdentifier = row.text(0);
    collection.kind = LibraryCollection::Kind(row.int64(1));
    collection.subtype = int(row.int64(2));
    if (!row.isNull(3))
        collection.localizedTitle = row.text(3);
    return collection;
}

// A whole list travels as one parameter, such as ["a","b"], which json_each unpacks; the SQL text
// stays the same for every length. An empty list becomes [] and matches no row.
QString jsonList(const QStringList& values)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

// SQLite numbers parameters from 1, the list from 0. Values must have been appended in the order
// in which their question marks stand in the text.
void bindAll(SqliteStatement& statement, const QList<Binding>& bindings)
{
    for (int i = 0; i < bindings.size(); ++i)
        std::visit([&](const auto& value) { statement.bind(i + 1, value); }, bindings[i]);
}

QByteArray orderClause(FetchOptions::Sort sort, bool inCollection)
{
    // The id breaks ties between equal dates, and descending it too makes one order the exact
    // reverse of the other. SQLite sorts NULL lowest, so undated assets come first ascending and
    // last descending.
    switch (sort) {
    case FetchOptions::Sort::creationDateAscending:
        return " ORDER BY a.creation_date, a.id";
    case FetchOptions::Sort::creationDateDescending:
        return " ORDER BY a.creation_date DESC, a.id DESC";
    case FetchOptions::Sort::libraryOrder:
        break;
    }
    return inCollection ? " ORDER BY m.position, a.id" : " ORDER BY a.id";
}

// Compiles a typed query's FROM and WHERE clauses into SQL text and its parameters;
// no value ever enters the text.
QByteArray compileAssetFilter(const AssetQuery& query, const QStringList* onlyLocalIds, QList<Binding>& bindings)
{
    const FetchOptions& options = query.options;
    QByteArray sql = " FROM assets a";
    if (query.collectionId) {
        sql += " JOIN collection_assets m ON m.asset_id = a.id"
               " JOIN collections c ON c.id = m.collection_id AND c.local_id = ?";
        bindings.append(*query.collectionId);
    }
    sql += " WHERE a.is_trashed = 0";
    // Naming a collection or identifiers lifts the limit to source 1, so such a query can also
    // reach assets that the timeline leaves out.
    if (!query.collectionId && !query.localIds)
        sql += " AND a.source = 1";
    // Both lists apply when both are given: onlyLocalIds narrows the query's own identifiers and
    // never widens them.
    for (const QStringList* ids : {query.localIds ? &*query.localIds : nullptr, onlyLocalIds}) {
        if (ids) {
            sql += " AND a.local_id IN (SELECT value FROM json_each(?))";
            bindings.append(jsonList(*ids));
        }
    }
    if (!options.includeHiddenAssets)
        sql += " AND a.is_hidden = 0";
    // The range includes its start and excludes its end, so adjoining ranges share no asset.
    // Comparing NULL is never true in SQL, so either bound also drops undated assets.
    if (options.creationDateStart) {
        sql += " AND a.creation_date >= ?";
        bindings.append(options.creationDateStart->secondsSinceReferenceDate());
    }
    if (options.creationDateEnd) {
        sql += " AND a.creation_date < ?";
        bindings.append(options.creationDateEnd->secondsSinceReferenceDate());
    }
    if (options.favoritesOnly)
        sql += " AND a.is_favorite = 1";
    if (options.mediaType) {
        sql += " AND a.media_type = ?";
        bindings.append(qint64(*options.mediaType));
    }
    // Unset means no filter, while a set false asks for the assets without adjustments.
    if (options.hasAdjustments) {
        sql += " AND a.has_adjustments = ?";
        bindings.append(qint64(*options.hasAdjustments ? 1 : 0));
    }
    return sql;
}

QByteArray compileAssetQuery(const AssetQuery& query, const QStringList* onlyLocalIds, QList<Binding>& bindings)
{
    // The position goes last because AssetRows reads it after its own columns; outside a
    // collection a literal 0 takes its place.
    QByteArray sql = QByteArray("SELECT ") + AssetRows::kColumns + (query.collectionId ? ", m.position" : ", 0")
                     + compileAssetFilter(query, onlyLocalIds, bindings)
                     + orderClause(query.options.sort, query.collectionId.has_value());
    // The limit is the last question mark, so it must be bound after the filter's values. An album
    // "X" with media type 1 and limit 50 binds "X", 1, 50.
    if (query.options.fetchLimit) {
        sql += " LIMIT ?";
        bindings.append(*query.options.fetchLimit);
    }
    return sql;
}

QByteArray compileCollectionQuery(const CatalogReader::CollectionQuery& query, QList<Binding>& bindings)
{
    using Kind = CatalogReader::CollectionQuery::Kind;
    QByteArray sql = "SELECT local_id, kind, subtype, title FROM collections WHERE ";
    switch (query.kind) {
    case Kind::byType:
        // Each type other than smartAlbum gives both albums and shared albums.
        if (query.type == AssetCollectionType::smartAlbum) {
            sql += "kind = ?";
            bindings.append(qint64(LibraryCollection::Kind::smartAlbum));
        } else {
            sql += "kind IN (?, ?)";
            bindings.append(qint64(LibraryCollection::Kind::album));
            bindings.append(qint64(LibraryCollection::Kind::sharedAlbum));
        }
        if (query.subtype != AssetCollectionSubtype::any) {
            sql += " AND subtype = ?";
            bindings.append(qint64(query.subtype));
        }
        return sql + " ORDER BY id";
    case Kind::topLevelUser:
        sql += "parent_id IS NULL AND kind IN (?, ?)";
        bindings.append(qint64(LibraryCollection::Kind::album));
        bindings.append(qint64(LibraryCollection::Kind::folder));
        return sql + " ORDER BY position, id";
    case Kind::inFolder:
        // An unknown folder makes the subquery NULL, which equals nothing, so the result is empty
        // and not the top level.
        sql += "parent_id = (SELECT id FROM collections WHERE local_id = ? AND kind = ?)";
        bindings.append(query.folderId);
        bindings.append(qint64(LibraryCollection::Kind::folder));
        return sql + " ORDER BY position, id";
    case Kind::byIds:
        sql += "local_id IN (SELECT value FROM json_each(?))";
        bindings.append(jsonList(query.localIds));
        // The rows come in catalog order, not in the order of the given identifiers.
        return sql + " ORDER BY id";
    }
    return sql;
}

} // namespace

CatalogReader::CatalogReader(QString catalogPath)
    : m_path(std::move(catalogPath))
{
}

CatalogReader::~CatalogReader() = default;

std::shared_ptr<CatalogReader> CatalogReader::open(const QString& catalogPath)
{
    if (pathKind(catalogPath) != PathKind::regularFile)
        throw LibraryError(LibraryErrorCode::internalError, QStringLiteral("The library has no catalog."), catalogPath);
    std::shared_ptr<CatalogReader> reader(new CatalogReader(catalogPath));
    CatalogSchema::check(reader->connection());
    // Called only for its exception when the library record is absent.
    reader->info();
    return reader;
}

SqliteConnection& CatalogReader::connection() const
{
    const std::thread::id thread = std::this_thread::get_id();
    {
        // The lock can be dropped between the lookup and the insertion because a thread adds only
        // its own entry. The connection itself is used without the lock, since no other running
        // thread is given it.
        std::lock_guard lock(m_mutex);
        if (const auto found = m_connections.find(thread); found != m_connections.end())
            return *found->second;
    }
    // Opened outside the lock: other threads' reads do not wait for this one's open.
    // SQLite's own page cache of its default size: memory mapping and a larger
    // cache made the first read of a big catalog slower (page faults), not faster.
    auto opened = std::make_unique<SqliteConnection>(m_path, SqliteConnection::Mode::readOnly);
    std::lock_guard lock(m_mutex);
    return *m_connections.emplace(thread, std::move(opened)).first->second;
}

CatalogReader::Info CatalogReader::info() const
{
    SqliteStatement& row = connection().statement("SELECT uuid, history_floor, offline FROM library WHERE id = 1");
    if (!row.step())
        throw LibraryError(LibraryErrorCode::internalError, QStringLiteral("The catalog has no library record."), m_path);
    Info info{QUuid::fromString(row.text(0)), row.int64(1), row.int64(2) != 0};
    // A SQLite statement left on a row keeps its read transaction open, so the single-row reads
    // reset theirs once the values are copied out.
    row.reset();
    return info;
}

FetchResult<Asset> CatalogReader::fetchAssets(const AssetQuery& query, const FetchResultHead<Asset>& head) const
{
    std::shared_ptr<const AssetRows> timeline;
    // Rows read at sequence 120 serve narrower queries while the catalog still ends at 120; once
    // it reaches 121, the query is read afresh. Locking the weak pointer keeps the rows alive
    // while they are being used.
    if (AssetRows::canBeTakenFromTimeline(query)) {
        std::lock_guard lock(m_mutex);
        timeline = m_timeline.lock();
    }
    // An unchanged change sequence means unchanged assets: every write of them records its changes.
    // Rows taken from the timeline come at once, so none are handed over first.
    if (timeline && timeline->sequence() == lastSequence())
        return resultOf(timeline->takenFromTimeline(query));
    std::shared_ptr<const AssetRows> rows = assetRows(query, nullptr, head);
    // Only a weak pointer is kept, so the timeline's memory is freed with the last result that
    // holds it.
    if (rows->isWholeTimeline()) {
        std::lock_guard lock(m_mutex);
        m_timeline = rows;
    }
    return resultOf(std::move(rows));
}

std::shared_ptr<const AssetRows> CatalogReader::assetRows(const AssetQuery& query, const QStringList* onlyLocalIds,
                                                          const FetchResultHead<Asset>& head) const
{
    QList<Binding> bindings;
    const QByteArray sql = compileAssetQuery(query, onlyLocalIds, bindings);
    // With a count of 200, a result of 200 rows hands over no head; one of 201 does so just before
    // row 201 is appended. Zero turns the head off.
    const qsizetype headCount = head.handOver ? head.count : 0;
    std::shared_ptr<AssetRows> rows;
    read([&] {
        // The sequence is read in the same snapshot as the rows. Read outside it, a commit in
        // between could label old rows with a new sequence, and fetchAssets would take them for
        // current. The rows keep the query but not onlyLocalIds, so a refetch through resultOf is
        // not narrowed.
        rows = std::make_shared<AssetRows>(query, lastSequence());
        SqliteStatement& statement = connection().statement(sql);
        bindAll(statement, bindings);
        while (statement.step()) {
            // A row past the head's means the result has more: the head goes now, the rest follows.
            if (rows->count() == headCount && headCount > 0)
                head.handOver(FetchResult<Asset>(rows->copy(), {}));
            rows->append(statement);
        }
        statement.reset();
    });
    return rows;
}

qint64 CatalogReader::countAssets(const AssetQuery& query) const
{
    // The filter leaves the limit out, and SQL's LIMIT would act on the single count row anyway,
    // so it is applied to the number below: 500 matches with limit 100 give 100, with limit -1
    // give 500.
    QList<Binding> bindings;
    SqliteStatement& statement
        = connection().statement(QByteArray("SELECT COUNT(*)") + compileAssetFilter(query, nullptr, bindings));
    bindAll(statement, bindings);
    const qint64 count = statement.step() ? statement.int64(0) : 0;
    statement.reset();
    // As SQLite's LIMIT: a negative limit is none.
    const std::optional<qint64> limit = query.options.fetchLimit;
    return limit && *limit >= 0 ? std::min(count, *limit) : count;
}

FetchResult<Asset> CatalogReader::resultOf(std::shared_ptr<const AssetRows> rows) const
{
    // The refetch function owns a share of the reader, which therefore lives as long as the result
    // does. The query is copied before the rows are moved away.
    std::shared_ptr<const CatalogReader> self = shared_from_this();
    const AssetQuery query = rows->query();
    return FetchResult<Asset>(std::move(rows), [self, query] { return self->fetchAssets(query); });
}

void CatalogReader::read(const std::function<void()>& reads) const
{
    // The snapshot belongs to the calling thread's connection, so work that `reads` passes to
    // another thread falls outside it. It ends with this scope, also when `reads` throws.
    SqliteConnection::ReadTransaction snapshot(connection());
    reads();
}

FetchResult<LibraryCollection> CatalogReader::fetchCollections(const CollectionQuery& query) const
{
    QList<Binding> bindings;
    SqliteStatement& statement = connection().statement(compileCollectionQuery(query, bindings));
    bindAll(statement, bindings);
    QList<LibraryCollection> collections;
    while (statement.step())
        collections.append(readCollection(statement));
    statement.reset();
    std::shared_ptr<const CatalogReader> self = shared_from_this();
    return FetchResult<LibraryCollection>(std::move(collections), [self, query] { return self->fetchCollections(query); });
}

std::optional<Asset> CatalogReader::asset(const QString& localId) const
{
    SqliteStatement& row = connection().statement(QByteArray("SELECT ") + AssetRows::kColumns
                                                  + ", 0 FROM assets a WHERE a.local_id = ? AND a.is_trashed = 0");
    row.bind(1, localId);
    // The query and sequence are placeholders: this object only decodes one row into an Asset and
    // is then dropped. The literal 0 in the SQL fills the position column that append expects.
    AssetRows found({}, 0);
    if (row.step())
        found.append(row);
    row.reset();
    return found.count() ? std::optional<Asset>(found.object(0)) : std::nullopt;
}

std::optional<LibraryCollection> CatalogReader::collection(const QString& localId) const
{
    SqliteStatement& row = connection().statement("SELECT local_id, kind, subtype, title FROM collections WHERE local_id = ?");
    row.bind(1, localId);
    std::optional<LibraryCollection> found;
    if (row.step())
        found = readCollection(row);
    row.reset();
    return found;
}

QList<AssetResource> CatalogReader::resources(const QString& assetLocalId) const
{
    // An unknown or trashed asset gives an empty list, not an error.
    SqliteStatement& row = connection().statement(
        "SELECT r.type, r.original_filename, r.uniform_type_identifier, r.file_size, r.availability, r.path"
        " FROM resources r JOIN assets a ON a.id = r.asset_id WHERE a.local_id = ? AND a.is_trashed = 0"
        " ORDER BY r.ordinal");
    row.bind(1, assetLocalId);
    QList<AssetResource> resources;
    while (row.step()) {
        resources.append(AssetResource{assetLocalId, AssetResourceType(row.int64(0)), row.text(1), row.text(2),
                                       row.int64(3), ResourceAvailability(row.int64(4)), row.text(5)});
    }
    row.reset();
    return resources;
}

qint64 CatalogReader::lastSequence() const
{
    // SQLite keeps here the highest number an AUTOINCREMENT table has given out. It stays when
    // rows are deleted, so pruning the history cannot move the sequence back as MAX(seq) could. A
    // table never written to has no entry, hence the 0.
    SqliteStatement& row = connection().statement(
        "SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'changes'), 0)");
    const qint64 sequence = row.step() ? row.int64(0) : 0;
    row.reset();
    return sequence;
}

QList<CatalogReader::ChangeRow> CatalogReader::changesAfter(qint64 sequence) const
{
    // The bound is exclusive: passing the last sequence already handled gives only newer rows,
    // oldest first.
    SqliteStatement& row =
        connection().statement("SELECT seq, txn, object_type, local_id, kind FROM changes WHERE seq > ? ORDER BY seq");
    row.bind(1, sequence);
    QList<ChangeRow> rows;
    while (row.step()) {
        rows.append(ChangeRow{row.int64(0), row.int64(1), ChangeObjectType(row.int64(2)), row.text(3),
                              CatalogSchema::ChangeKind(row.int64(4))});
    }
    row.reset();
    return rows;
}

QHash<qint64, QSet<ChangeObjectType>> CatalogReader::partialTransactions() const
{
    QHash<qint64, QSet<ChangeObjectType>> transactions;
    SqliteConnection& db = connection();
    if (!CatalogSchema::keepsPartialObjectTypes(db)) {
        // Cut before the catalog kept the types: every type lost rows.
        SqliteStatement& row = db.statement("SELECT txn FROM partial_transactions");
        while (row.step())
            transactions.insert(row.int64(0), CatalogSchema::changeObjectTypes());
        row.reset();
        return transactions;
    }
    SqliteStatement& row = db.statement("SELECT txn, object_type FROM partial_object_types");
    // Rows sharing a transaction merge into one entry: (9, 0) and (9, 1) give transaction 9 with
    // two types.
    while (row.step())
        transactions[row.int64(0)].insert(ChangeObjectType(row.int64(1)));
    row.reset();
    return transactions;
}

qint64 CatalogReader::dataVersion() const
{
    // SQLite defines this number per connection, so compare only values read on the same thread.
    // The value itself means nothing; only a difference does.
    SqliteStatement& row = connection().statement("PRAGMA data_version");
    const qint64 version = row.step() ? row.int64(0) : 0;
    row.reset();
    return version;
}

} // namespace lv
