/*
 * Decides whether a library change touched one query's snapshot and which snapshot to carry on
 * with.
 */
#include "photolibrary/querychange.h"

#include "platform/photos/librarychange.h"

namespace lv {

QueryChange queryChanged(const FetchResult<Asset>& snapshot, const LibraryChange& change)
{
    const auto details = change.changeDetails(snapshot);
    if (!details)
        return {snapshot, false};
    // Without incremental changes the empty index lists prove nothing, so such details count as a
    // change.
    const bool reportsNothing = details->hasIncrementalChanges && !details->hasMoves()
        && details->insertedIndexes.isEmpty() && details->removedIndexes.isEmpty()
        && details->changedIndexes.isEmpty();
    return {details->fetchResultAfterChanges, !reportsNothing};
}

} // namespace lv
