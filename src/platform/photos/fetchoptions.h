#pragma once

#include "platform/core/date.h"
#include "platform/photos/assetmediatype.h"

#include <optional>

namespace lv {

// What an asset fetch selects and in which order; compiled to parameterised SQL.
struct FetchOptions {
    enum class Sort {
        // The library's own order: insertion order, or member order inside an album.
        libraryOrder,
        creationDateAscending,
        creationDateDescending,
    };

    // Half-open: start <= creationDate < end. Assets without a creation date never match a range.
    std::optional<Date> creationDateStart;
    std::optional<Date> creationDateEnd;
    bool favoritesOnly = false;
    std::optional<AssetMediaType> mediaType;
    std::optional<bool> hasAdjustments;
    Sort sort = Sort::libraryOrder;
    std::optional<qint64> fetchLimit;
    bool includeHiddenAssets = false;
};

} // namespace lv
