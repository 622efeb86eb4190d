#pragma once

#include "model/library/assetdescriptor.h"
#include "model/library/photolibraryquery.h"

#include <optional>

namespace lv {

class MonthViewModel;
class PhotoLibraryManager;

// The library views' share of the manager's query observations: the first
// registration of a query starts observing it.
void retainQueryObservation(PhotoLibraryManager& manager, const PhotoLibraryQuery& query);
// From one query to the next, which counts as loaded from now on.
void switchQueryObservation(PhotoLibraryManager& manager, const std::optional<PhotoLibraryQuery>& from,
                            const PhotoLibraryQuery& to);
// The library's source revision of the query is still the one a request began with.
bool isQueryRevisionCurrent(PhotoLibraryManager& manager, const PhotoLibraryQuery& query, qint64 revision);
// The model's selection follows the asset, through its setter.
void setSelectedAssetId(const std::optional<AssetDescriptor>& asset, MonthViewModel& model);

} // namespace lv
