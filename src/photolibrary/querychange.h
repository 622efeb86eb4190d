#pragma once

#include "platform/photos/asset.h"
#include "platform/photos/fetchresult.h"

namespace lv {

class LibraryChange;

// How one observed query's snapshot fared in a library change.
struct QueryChange {
    FetchResult<Asset> snapshot;
    bool changed = false;
};

// Unchanged (snapshot kept) when the change has no details for the snapshot, or
// details that report nothing; otherwise changed, with the fetch result after the
// change. A change of properties alone counts as a change.
QueryChange queryChanged(const FetchResult<Asset>& snapshot, const LibraryChange& change);

} // namespace lv
