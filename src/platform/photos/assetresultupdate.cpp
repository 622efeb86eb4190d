/*
 * Derives a new asset result from the old one and the current rows of the touched assets.
 * touchedPlaces finds where the touched assets stood; details() then merges two ordered lists,
 * copying untouched rows in runs and slotting touched ones in where precedes() puts them. Old
 * places that no current row claims become the removals. Both inputs must already be in the order
 * of the same query, since the merge and its binary search rely on it.
 */
#include "platform/photos/assetresultupdate.h"

#include "platform/photos/assetrows.h"
#include "platform/photos/orderchanges.h"

#include <QHash>

#include <algorithm>

#include <tuple>

namespace lv {

namespace {

std::tuple<bool, double, qint64> dateKey(const AssetRows& rows, qsizetype index)
{
    // The row id breaks ties between equal dates, which makes the order total.
    return {rows.hasCreationDate(index), rows.creationDate(index), rows.rowId(index)};
}

// Whether row i of a comes before row j of b in the order of their query (the
// order the catalog's ORDER BY gives, absent dates first when ascending).
bool precedes(const AssetRows& a, qsizetype i, const AssetRows& b, qsizetype j)
{
    switch (a.query().options.sort) {
    case FetchOptions::Sort::creationDateAscending:
        return dateKey(a, i) < dateKey(b, j);
    case FetchOptions::Sort::creationDateDescending:
        // Swapping the sides reverses the whole key, so undated rows come last and equal dates go
        // by falling row id.
        return dateKey(b, j) < dateKey(a, i);
    case FetchOptions::Sort::libraryOrder:
        break;
    }
    if (a.query().collectionId)
        return std::pair(a.position(i), a.rowId(i)) < std::pair(b.position(j), b.rowId(j));
    return a.rowId(i) < b.rowId(j);
}

// Where the touched assets stood in the result before: found by row for those
// still in the result, by name (slower) for the others. A row of the result
// that a new asset took over belonged to a deleted, so touched, one.
QHash<QString, qsizetype> touchedPlaces(const AssetRows& rows, const AssetRows& touchedNow, const QSet<QString>& touched)
{
    QSet<qint64> present;
    QSet<QString> absent = touched;
    for (qsizetype j = 0; j < touchedNow.count(); ++j) {
        present.insert(touchedNow.rowId(j));
        absent.remove(touchedNow.localIdentifier(j));
    }
    QSet<QByteArray> absentNames;
    for (const QString& id : std::as_const(absent))
        absentNames.insert(id.toUtf8());
    QHash<QString, qsizetype> places;
    for (qsizetype i = 0; i < rows.count(); ++i) {
        // Names are compared only if a touched asset has left the result, and through fromRawData,
        // which copies no bytes.
        const QByteArrayView name = rows.localIdentifierBytes(i);
        if (present.contains(rows.rowId(i))
            || (!absentNames.isEmpty() && absentNames.contains(QByteArray::fromRawData(name.data(), name.size()))))
            places.insert(QString::fromUtf8(name), i);
    }
    return places;
}

} // namespace

std::optional<FetchResultChangeDetails<Asset>> AssetResultUpdate::details(const FetchResult<Asset>& before,
                                                                          const AssetRows& touchedNow,
                                                                          const QSet<QString>& touched,
                                                                          const QSet<QString>& updated, const Wrap& wrap)
{
    // The cast is unchecked: `before` must be backed by AssetRows.
    const auto& rows = static_cast<const AssetRows&>(*before.rows());
    QHash<QString, qsizetype> places = touchedPlaces(rows, touchedNow, touched);
    QList<qsizetype> skipped(places.cbegin(), places.cend());
    std::sort(skipped.begin(), skipped.end());
    // The row count acts as a sentinel that closes the last run. Six rows with touched places 2
    // and 4 give 2, 4, 6 and so the runs 0-1, 3 and 5.
    skipped.append(rows.count());

    const std::shared_ptr<AssetRows> after = AssetRows::emptyLike(rows, touchedNow.sequence());
    QList<qsizetype> inserted;
    QList<qsizetype> changed;
    QList<std::pair<qsizetype, qsizetype>> kept;
    kept.reserve(rows.count());
    const auto takeTouched = [&](qsizetype j) {
        const QString id = touchedNow.localIdentifier(j);
        const auto found = places.constFind(id);
        if (found == places.constEnd()) {
            inserted.append(after->count());
        } else {
            kept.append({*found, after->count()});
            if (updated.contains(id))
                changed.append(after->count());
            // Claimed places are erased, so those left after the merge are the removed rows.
            places.erase(found);
        }
        // Comes last, because the count taken above is the index this row is about to get.
        after->appendRow(touchedNow, j);
    };
    // Runs of untouched rows between the touched ones keep their order.
    qsizetype j = 0;
    qsizetype i = 0;
    for (qsizetype end : std::as_const(skipped)) {
        while (i < end) {
            while (j < touchedNow.count() && precedes(touchedNow, j, rows, i))
                takeTouched(j++);
            qsizetype to = end;
            // Row i is known to come before touched row j, so the search starts at i + 1 and cuts
            // the run where j belongs.
            if (j < touchedNow.count()) {
                // The first untouched row after the next touched one.
                qsizetype low = i + 1;
                while (low < to) {
                    const qsizetype middle = low + (to - low) / 2;
                    if (precedes(touchedNow, j, rows, middle))
                        to = middle;
                    else
                        low = middle + 1;
                }
            }
            for (qsizetype k = i; k < to; ++k)
                kept.append({k, after->count() + k - i});
            after->appendRows(rows, i, to);
            i = to;
        }
        // Steps over the old version of a touched row; its current one, if there is any, comes
        // from touchedNow.
        i = end + 1;
    }
    // Touched rows that sort after all untouched ones.
    while (j < touchedNow.count())
        takeTouched(j++);

    QList<qsizetype> removed(places.cbegin(), places.cend());
    std::sort(removed.begin(), removed.end());
    // `kept` is in the new order, so rising old indexes mean that nothing moved and the search for
    // moves can be skipped.
    const bool inOrder = std::is_sorted(kept.cbegin(), kept.cend(),
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<std::pair<qsizetype, qsizetype>> moves = inOrder ? QList<std::pair<qsizetype, qsizetype>>() : movedPlaces(kept);
    // A touched asset that kept its place and is not in `updated` does not count as a change.
    if (inserted.isEmpty() && removed.isEmpty() && changed.isEmpty() && moves.isEmpty())
        return std::nullopt;
    FetchResultChangeDetails<Asset> details{before, wrap(std::move(after))};
    details.removedIndexes = std::move(removed);
    details.insertedIndexes = std::move(inserted);
    details.changedIndexes = std::move(changed);
    details.moves = std::move(moves);
    return details;
}

} // namespace lv
