/*
 * Builds an asset snapshot from two service lookups, the descriptor first and then the resources,
 * and yields nothing when the descriptor is absent.
 */
#include "photolibrary/photolibraryservicereader.h"

#include "photolibrary/photolibraryservice.h"
#include "platform/async/mainthread.h"

namespace lv {

namespace {

// The identifier is taken by value so that the coroutine's frame owns it; the service is only
// referenced.
Task<std::optional<LibraryAssetSnapshot>> snapshotFrom(PhotoLibraryService& service, QString localIdentifier)
{
    assertMainThread();
    std::optional<AssetDescriptor> descriptor = service.asset(localIdentifier);
    if (!descriptor)
        co_return std::nullopt;
    co_return LibraryAssetSnapshot{std::move(*descriptor), service.resources(localIdentifier)};
}

} // namespace

PhotoLibraryServiceReader::PhotoLibraryServiceReader(PhotoLibraryService& service)
    : m_service(service)
{
}

Task<std::optional<LibraryAssetSnapshot>> PhotoLibraryServiceReader::snapshot(QString assetId, bool)
{
    return snapshotFrom(m_service, std::move(assetId));
}

} // namespace lv
