#include "photolibrary/photolibraryservicereader.h"

#include "photolibrary/photolibraryservice.h"
#include "platform/async/mainthread.h"

namespace lv {

namespace {

Task<std::optional<PhotoKitAssetSnapshot>> snapshotFrom(PhotoLibraryService& service, QString localIdentifier)
{
    assertMainThread();
    std::optional<AssetDescriptor> descriptor = service.asset(localIdentifier);
    if (!descriptor)
        co_return std::nullopt;
    co_return PhotoKitAssetSnapshot{std::move(*descriptor), service.resources(localIdentifier)};
}

} // namespace

PhotoLibraryServiceReader::PhotoLibraryServiceReader(PhotoLibraryService& service)
    : m_service(service)
{
}

Task<std::optional<PhotoKitAssetSnapshot>> PhotoLibraryServiceReader::snapshot(QString assetId, bool)
{
    return snapshotFrom(m_service, std::move(assetId));
}

} // namespace lv
