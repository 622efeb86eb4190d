#pragma once

#include "model/library/photofetchscope.h"
#include "model/library/photolibraryyearcount.h"
#include "platform/photos/asset.h"
#include "platform/photos/fetchoptions.h"
#include "platform/photos/fetchresult.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lv {

class PhotoLibrary;

// The one translation of a fetch scope into a library fetch, the year counts and
// the keys of cached counts. Stateless: any thread.
class PhotoFetchQueries {
public:
    // Oldest first by creation date; timeline scopes restricted to their local
    // month or year, favourites to favourites.
    static FetchOptions fetchOptions(const PhotoFetchScope& scope);
    static void applyMediaTypeFilter(std::optional<int> mediaTypeRawValue, FetchOptions& options);
    // Absent when an album scope names no collection.
    static std::optional<FetchResult<Asset>> fetchAssets(const PhotoLibrary& library, const PhotoFetchScope& scope,
                                                         const FetchOptions& options,
                                                         const FetchResultHead<Asset>& head = {});
    // The number of assets fetchAssets gives, 0 where it gives none, counted without reading them.
    static qint64 countAssets(const PhotoLibrary& library, const PhotoFetchScope& scope, const FetchOptions& options);
    // Newest year first, empty years left out. `isCancelled` is asked before and
    // after the counting; either time it holds, CancellationError is thrown.
    static QList<PhotoLibraryYearCount> yearCounts(const PhotoLibrary& library,
                                                   const std::function<bool()>& isCancelled);
    static QString countCacheKey(const PhotoFetchScope& scope, bool adjusted);
};

} // namespace lv
