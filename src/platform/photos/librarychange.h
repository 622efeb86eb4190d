#pragma once

#include "platform/photos/asset.h"
#include "platform/photos/catalogchangerow.h"
#include "platform/photos/changeobjecttype.h"
#include "platform/photos/fetchresultchangedetails.h"
#include "platform/photos/librarycollection.h"
#include "platform/photos/objectchangedetails.h"
#include "platform/photos/persistentchange.h"

#include <QHash>

#include <memory>
#include <optional>

namespace lv {

class AssetRows;
class CatalogReader;

// The span of catalog changes since the previous notification, from which an
// observer learns how its fetch results and objects fared.
class LibraryChange {
public:
    // `changes` are those of the catalog's history after `fromSequence` up to and
    // including `toSequence`; without a span fetch results are always read again.
    LibraryChange(QHash<ChangeObjectType, PersistentChangeDetails> changes, std::shared_ptr<const CatalogReader> reader,
                  qint64 fromSequence = -1, qint64 toSequence = -1);
    // The change made of the history rows that follow `fromSequence`.
    static LibraryChange fromRows(const QList<CatalogChangeRow>& rows, qint64 fromSequence,
                                  std::shared_ptr<const CatalogReader> reader);

    // Absent when the change does not touch the fetch result.
    std::optional<FetchResultChangeDetails<Asset>> changeDetails(const FetchResult<Asset>& fetchResult) const;
    std::optional<FetchResultChangeDetails<LibraryCollection>>
    changeDetails(const FetchResult<LibraryCollection>& fetchResult) const;
    // Absent when the change does not name the object.
    std::optional<ObjectChangeDetails<Asset>> changeDetails(const Asset& asset) const;
    std::optional<ObjectChangeDetails<LibraryCollection>> changeDetails(const LibraryCollection& collection) const;

    // The local identifiers the change names, per object type.
    PersistentChangeDetails details(ChangeObjectType type) const { return m_changes.value(type); }

private:
    QSet<QString> touched(ChangeObjectType type) const;
    QSet<QString> touchedCollections() const;
    // The rows of a result that can be brought forward from the touched assets
    // alone: read by a fetch within this change's span, without a limit, and for
    // an album only when no collection changed. Null otherwise.
    const AssetRows* rowsToUpdate(const FetchResult<Asset>& fetchResult) const;

    QHash<ChangeObjectType, PersistentChangeDetails> m_changes;
    std::shared_ptr<const CatalogReader> m_reader;
    qint64 m_fromSequence;
    qint64 m_toSequence;
};

} // namespace lv
