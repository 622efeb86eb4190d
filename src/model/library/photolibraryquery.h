#pragma once

#include "model/library/photofetchscope.h"

#include <QHashFunctions>

#include <optional>

namespace lv {

// The key of a library fetch, observation or count cache.
struct PhotoLibraryQuery {
    PhotoFetchScope scope;
    // The library's media-type value to restrict to; absent means every media type.
    std::optional<int> mediaTypeRawValue;

    friend bool operator==(const PhotoLibraryQuery&, const PhotoLibraryQuery&) = default;
};

inline size_t qHash(const PhotoLibraryQuery& query, size_t seed = 0)
{
    return qHashMulti(seed, query.scope, query.mediaTypeRawValue.has_value(), query.mediaTypeRawValue.value_or(0));
}

} // namespace lv
