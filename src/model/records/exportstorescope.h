#pragma once

#include "model/records/exportplacement.h"

namespace lv {

// Which record store a request depends on: the timeline store, or the store
// of Favorites, albums and shared albums.
enum class ExportStoreScope { timeline, collection };

inline ExportStoreScope storeScope(const ExportPlacement& placement)
{
    return placement.kind == ExportPlacement::Kind::timeline ? ExportStoreScope::timeline
                                                             : ExportStoreScope::collection;
}

} // namespace lv
