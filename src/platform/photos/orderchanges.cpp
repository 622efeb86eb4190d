/*
 * Finds the fewest objects to move to explain a reordering, by searching a longest increasing run
 * in O(n log n).
 */
#include "platform/photos/orderchanges.h"

#include <algorithm>

namespace lv {

QList<std::pair<qsizetype, qsizetype>> movedPlaces(const QList<std::pair<qsizetype, qsizetype>>& kept)
{
    // tails[k] is the smallest before-index ending a run of k + 1 objects, so `tails` stays sorted
    // for lower_bound; tailIndex[k] is its place in `kept`.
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
    // Before-indexes 2, 0, 1 leave tails 0, 1; walking back marks those two, so only (2, 0) is a
    // move.
    for (qsizetype i = tailIndex.isEmpty() ? -1 : tailIndex.last(); i >= 0; i = previous[i])
        inRun[i] = true;
    QList<std::pair<qsizetype, qsizetype>> moves;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (!inRun[i])
            moves.append(kept[i]);
    }
    return moves;
}

} // namespace lv
