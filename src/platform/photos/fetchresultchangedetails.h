#pragma once

#include "platform/photos/fetchresult.h"

#include <QList>

#include <utility>

namespace lv {

// How one fetch result differs after a library change. Removed indexes refer to
// the result before the change; inserted, changed and move targets to the one after.
template <class T>
struct FetchResultChangeDetails {
    FetchResult<T> fetchResultBeforeChanges;
    FetchResult<T> fetchResultAfterChanges;
    bool hasIncrementalChanges = true;
    QList<qsizetype> removedIndexes;
    QList<qsizetype> insertedIndexes;
    QList<qsizetype> changedIndexes;
    // (index before, index after) of objects that changed their place among the kept ones.
    QList<std::pair<qsizetype, qsizetype>> moves;

    bool hasMoves() const { return !moves.isEmpty(); }
};

} // namespace lv
