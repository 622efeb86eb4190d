/*
 * Works out what a span of catalog changes did to a fetch result or a single object. fromRows
 * gathers history rows into identifier sets per object type; the changeDetails overloads match
 * those sets against what the caller holds and read the present state through the shared reader.
 * Asset results take a short path that reads just the touched assets when rowsToUpdate allows it,
 * and otherwise fall back, as collection results do at once, to a full refetch and comparison.
 */
#include "platform/photos/librarychange.h"

#include "platform/photos/assetresultupdate.h"
#include "platform/photos/assetrows.h"
#include "platform/photos/catalogreader.h"
#include "platform/photos/orderchanges.h"

namespace lv {

namespace {

// Fetches the result again and compares identifiers by position. Removed indexes count in the old
// list, inserted and changed ones in the new. With before [A, B, C], after [C, A, D] and A
// updated: inserted 2, removed 1, changed 1, and kept places (2,0) and (0,1) go to movedPlaces.
// Absent both when the refetch yields nothing and when nothing differs.
template <class T>
std::optional<FetchResultChangeDetails<T>> compare(const FetchResult<T>& before, const QSet<QString>& updated)
{
    const std::optional<FetchResult<T>> after = before.refetched();
    if (!after)
        return std::nullopt;
    const QStringList& beforeIds = before.localIdentifiers();
    const QStringList& afterIds = after->localIdentifiers();
    QHash<QString, qsizetype> beforeIndex;
    beforeIndex.reserve(beforeIds.size());
    for (qsizetype i = 0; i < beforeIds.size(); ++i)
        beforeIndex.insert(beforeIds[i], i);

    FetchResultChangeDetails<T> details{before, *after};
    QSet<QString> kept;
    QList<std::pair<qsizetype, qsizetype>> keptPlaces;
    for (qsizetype i = 0; i < afterIds.size(); ++i) {
        const auto found = beforeIndex.constFind(afterIds[i]);
        if (found == beforeIndex.constEnd()) {
            details.insertedIndexes.append(i);
            continue;
        }
        kept.insert(afterIds[i]);
        keptPlaces.append({*found, i});
        // An updated asset or collection that is not in the new list adds no changed index, so an
        // update outside the result does not count as a change to it.
        if (updated.contains(afterIds[i]))
            details.changedIndexes.append(i);
    }
    for (qsizetype i = 0; i < beforeIds.size(); ++i) {
        if (!kept.contains(beforeIds[i]))
            details.removedIndexes.append(i);
    }
    details.moves = movedPlaces(keptPlaces);
    if (details.insertedIndexes.isEmpty() && details.removedIndexes.isEmpty() && details.changedIndexes.isEmpty()
        && details.moves.isEmpty())
        return std::nullopt;
    return details;
}

} // namespace

LibraryChange::LibraryChange(QHash<ChangeObjectType, PersistentChangeDetails> changes,
                             std::shared_ptr<const CatalogReader> reader, qint64 fromSequence, qint64 toSequence)
    : m_changes(std::move(changes))
    , m_reader(std::move(reader))
    , m_fromSequence(fromSequence)
    , m_toSequence(toSequence)
{
}

LibraryChange LibraryChange::fromRows(const QList<CatalogChangeRow>& rows, qint64 fromSequence,
                                      std::shared_ptr<const CatalogReader> reader)
{
    QHash<ChangeObjectType, PersistentChangeDetails> changes;
    for (const CatalogChangeRow& row : rows)
        row.addTo(changes);
    // Takes the last row as the end of the span, so the rows must come in ascending sequence. From
    // 40 with rows 41 and 42 the span is 40 to 42; without rows it stays 40 to 40.
    const qint64 toSequence = rows.isEmpty() ? fromSequence : rows.constLast().sequence;
    return LibraryChange(std::move(changes), std::move(reader), fromSequence, toSequence);
}

QSet<QString> LibraryChange::touched(ChangeObjectType type) const
{
    const PersistentChangeDetails details = m_changes.value(type);
    return details.insertedLocalIdentifiers + details.updatedLocalIdentifiers + details.deletedLocalIdentifiers;
}

QSet<QString> LibraryChange::touchedCollections() const
{
    // Folders are recorded under their own object type, so both sets are needed to cover every
    // kind of collection.
    return touched(ChangeObjectType::assetCollection) + touched(ChangeObjectType::collectionList);
}

const AssetRows* LibraryChange::rowsToUpdate(const FetchResult<Asset>& fetchResult) const
{
    // The pointer is borrowed from the fetch result. A limit rules the short path out because one
    // removal can pull in an asset the change never names. Album membership is recorded on the
    // collection and not on the asset, so a touched collection rules it out for album results.
    const auto* rows = dynamic_cast<const AssetRows*>(fetchResult.rows().get());
    if (!rows || m_fromSequence < 0 || rows->sequence() < m_fromSequence || rows->sequence() > m_toSequence
        || rows->query().options.fetchLimit || (rows->query().collectionId && !touchedCollections().isEmpty()))
        return nullptr;
    return rows;
}

std::optional<FetchResultChangeDetails<Asset>> LibraryChange::changeDetails(const FetchResult<Asset>& fetchResult) const
{
    const QSet<QString> updated = m_changes.value(ChangeObjectType::asset).updatedLocalIdentifiers;
    if (const AssetRows* rows = rowsToUpdate(fetchResult)) {
        const QSet<QString> assets = touched(ChangeObjectType::asset);
        const QStringList assetIds(assets.cbegin(), assets.cend());
        // The catalog may have moved past this change by the time of this read; the result is then
        // compared in full instead.
        const auto now = m_reader->assetRows(rows->query(), &assetIds);
        // Read at the end of this change, so that the untouched rows still hold.
        if (now->sequence() == m_toSequence) {
            return AssetResultUpdate::details(fetchResult, *now, assets, updated,
                                              [this](auto rows) { return m_reader->resultOf(std::move(rows)); });
        }
    }
    return compare(fetchResult, updated);
}

std::optional<FetchResultChangeDetails<LibraryCollection>>
LibraryChange::changeDetails(const FetchResult<LibraryCollection>& fetchResult) const
{
    // Both types are joined because one result can hold albums and folders together.
    return compare(fetchResult, m_changes.value(ChangeObjectType::assetCollection).updatedLocalIdentifiers
                                    + m_changes.value(ChangeObjectType::collectionList).updatedLocalIdentifiers);
}

std::optional<ObjectChangeDetails<Asset>> LibraryChange::changeDetails(const Asset& asset) const
{
    if (!touched(ChangeObjectType::asset).contains(asset.localIdentifier))
        return std::nullopt;
    ObjectChangeDetails<Asset> details{asset, m_reader->asset(asset.localIdentifier)};
    details.objectWasDeleted = !details.objectAfterChanges;
    // Compares content sequences, so an asset touched without new content reports false, and so
    // does a deleted one.
    details.assetContentChanged =
        details.objectAfterChanges && details.objectAfterChanges->contentSequence != asset.contentSequence;
    return details;
}

std::optional<ObjectChangeDetails<LibraryCollection>>
LibraryChange::changeDetails(const LibraryCollection& collection) const
{
    if (!touchedCollections().contains(collection.localIdentifier))
        return std::nullopt;
    ObjectChangeDetails<LibraryCollection> details{collection, m_reader->collection(collection.localIdentifier)};
    details.objectWasDeleted = !details.objectAfterChanges;
    return details;
}

} // namespace lv
