/*
 * Keeps a library view's observation in step with the photo query it shows, and answers whether a
 * revision noted earlier still matches the refresh state.
 */
#include "ui/library/queryobservation.h"

#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "ui/library/monthviewmodel.h"

namespace lv {

void retainQueryObservation(PhotoLibraryManager& manager, const PhotoLibraryQuery& query)
{
    manager.queryObservations().retainQueryObservation(query);
}

void switchQueryObservation(PhotoLibraryManager& manager, const std::optional<PhotoLibraryQuery>& from,
                            const PhotoLibraryQuery& to)
{
    // The old query is released first, and the new one is marked loaded only once it is retained;
    // without an old query nothing is released.
    if (from)
        manager.stopObserving(*from);
    retainQueryObservation(manager, to);
    manager.libraryRefresh().markLoaded(to);
}

bool isQueryRevisionCurrent(PhotoLibraryManager& manager, const PhotoLibraryQuery& query, qint64 revision)
{
    return manager.libraryRefresh().sourceRevision(query) == revision;
}

void setSelectedAssetId(const std::optional<AssetDescriptor>& asset, MonthViewModel& model)
{
    model.setSelectedAssetId(asset ? std::optional<QString>(asset->id) : std::nullopt);
}

} // namespace lv
