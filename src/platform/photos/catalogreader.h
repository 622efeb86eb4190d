#pragma once

#include "platform/photos/asset.h"
#include "platform/photos/assetquery.h"
#include "platform/photos/assetresource.h"
#include "platform/photos/catalogchangerow.h"
#include "platform/photos/changeobjecttype.h"
#include "platform/photos/fetchoptions.h"
#include "platform/photos/fetchresult.h"
#include "platform/photos/librarycollection.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace lv {

class AssetRows;
class SqliteConnection;

// The read-only queries of a catalog, through one connection per calling thread.
class CatalogReader : public std::enable_shared_from_this<CatalogReader> {
public:
    struct Info {
        QUuid uuid;
        qint64 historyFloor = 1;
        bool offline = false;
    };
    using AssetQuery = lv::AssetQuery;
    struct CollectionQuery {
        enum class Kind { byType, topLevelUser, inFolder, byIds };
        Kind kind = Kind::topLevelUser;
        AssetCollectionType type = AssetCollectionType::album;
        int subtype = AssetCollectionSubtype::any;
        QString folderId;
        QStringList localIds;
    };
    using ChangeRow = CatalogChangeRow;

    // Throws LibraryError -1 for a missing, damaged, foreign or newer catalog.
    static std::shared_ptr<CatalogReader> open(const QString& catalogPath);
    ~CatalogReader();

    Info info() const;
    FetchResult<Asset> fetchAssets(const AssetQuery& query, const FetchResultHead<Asset>& head = {}) const;
    // The rows of the query, or of those of its assets that `onlyLocalIds` names.
    std::shared_ptr<const AssetRows> assetRows(const AssetQuery& query, const QStringList* onlyLocalIds = nullptr,
                                               const FetchResultHead<Asset>& head = {}) const;
    // How many assets `fetchAssets(query)` gives, counted by the catalog without reading their rows.
    qint64 countAssets(const AssetQuery& query) const;
    // A result of rows read by assetRows, refetched by their query.
    FetchResult<Asset> resultOf(std::shared_ptr<const AssetRows> rows) const;
    FetchResult<LibraryCollection> fetchCollections(const CollectionQuery& query) const;
    std::optional<Asset> asset(const QString& localId) const;
    std::optional<LibraryCollection> collection(const QString& localId) const;
    QList<AssetResource> resources(const QString& assetLocalId) const;

    qint64 lastSequence() const;
    QList<ChangeRow> changesAfter(qint64 sequence) const;
    // The transactions history pruning cut in two, each with the object types that lost rows.
    QHash<qint64, QSet<ChangeObjectType>> partialTransactions() const;
    // Moves whenever another connection committed.
    qint64 dataVersion() const;
    // Runs `reads` with every read of the calling thread in one snapshot of the catalog.
    void read(const std::function<void()>& reads) const;

private:
    explicit CatalogReader(QString catalogPath);
    SqliteConnection& connection() const;

    QString m_path;
    mutable std::mutex m_mutex;
    mutable std::unordered_map<std::thread::id, std::unique_ptr<SqliteConnection>> m_connections;
    // The rows of the whole timeline while some result holds them: narrower
    // timeline fetches of the same catalog state are taken from them.
    mutable std::weak_ptr<const AssetRows> m_timeline;
};

} // namespace lv
