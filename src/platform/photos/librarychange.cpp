#include "platform/photos/librarychange.h"

#include "platform/photos/catalogreader.h"

#include <algorithm>

namespace lv {

namespace {

// Kept objects whose relative order changed: those outside a longest run of
// increasing before-indexes, in after order.
QList<std::pair<qsizetype, qsizetype>> findMoves(const QList<std::pair<qsizetype, qsizetype>>& kept)
{
    QList<qsizetype> tails;
    QList<qsizetype> tailIndex;
    QList<qsizetype> previous(kept.size(), -1);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const qsizetype before = kept[i].first;
        const auto at = std::lower_bound(tails.begin(), tails.end(), before) - tails.begin();
        if (at > 0)
            previous[i] = tailIndex[at - 1];
        if (at == tails.size()) {
            tails.append(before);
            tailIndex.append(i);
        } else {
            tails[at] = before;
            tailIndex[at] = i;
        }
    }
    QList<bool> inRun(kept.size(), false);
    for (qsizetype i = tailIndex.isEmpty() ? -1 : tailIndex.last(); i >= 0; i = previous[i])
        inRun[i] = true;
    QList<std::pair<qsizetype, qsizetype>> moves;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (!inRun[i])
            moves.append(kept[i]);
    }
    return moves;
}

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
        if (updated.contains(afterIds[i]))
            details.changedIndexes.append(i);
    }
    for (qsizetype i = 0; i < beforeIds.size(); ++i) {
        if (!kept.contains(beforeIds[i]))
            details.removedIndexes.append(i);
    }
    details.moves = findMoves(keptPlaces);
    if (details.insertedIndexes.isEmpty() && details.removedIndexes.isEmpty() && details.changedIndexes.isEmpty()
        && details.moves.isEmpty())
        return std::nullopt;
    return details;
}

} // namespace

LibraryChange::LibraryChange(QHash<ChangeObjectType, PersistentChangeDetails> changes,
                             std::shared_ptr<const CatalogReader> reader)
    : m_changes(std::move(changes))
    , m_reader(std::move(reader))
{
}

QSet<QString> LibraryChange::touched(ChangeObjectType type) const
{
    const PersistentChangeDetails details = m_changes.value(type);
    return details.insertedLocalIdentifiers + details.updatedLocalIdentifiers + details.deletedLocalIdentifiers;
}

QSet<QString> LibraryChange::touchedCollections() const
{
    return touched(ChangeObjectType::assetCollection) + touched(ChangeObjectType::collectionList);
}

std::optional<FetchResultChangeDetails<Asset>> LibraryChange::changeDetails(const FetchResult<Asset>& fetchResult) const
{
    return compare(fetchResult, m_changes.value(ChangeObjectType::asset).updatedLocalIdentifiers);
}

std::optional<FetchResultChangeDetails<LibraryCollection>>
LibraryChange::changeDetails(const FetchResult<LibraryCollection>& fetchResult) const
{
    return compare(fetchResult, m_changes.value(ChangeObjectType::assetCollection).updatedLocalIdentifiers
                                    + m_changes.value(ChangeObjectType::collectionList).updatedLocalIdentifiers);
}

std::optional<ObjectChangeDetails<Asset>> LibraryChange::changeDetails(const Asset& asset) const
{
    if (!touched(ChangeObjectType::asset).contains(asset.localIdentifier))
        return std::nullopt;
    ObjectChangeDetails<Asset> details{asset, m_reader->asset(asset.localIdentifier)};
    details.objectWasDeleted = !details.objectAfterChanges;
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
