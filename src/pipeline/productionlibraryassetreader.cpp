/*
 * Builds a snapshot of one library asset, its descriptor plus a description of each resource,
 * without blocking the caller. snapshot hands a look-up function to the executor and awaits the
 * result; that function checks authorization, fetches the asset and describes it. An empty result
 * stands alike for missing authorization, a library that is not available and an unknown asset, so
 * callers cannot tell these apart.
 */
#include "pipeline/productionlibraryassetreader.h"

#include "photolibrary/photolibraryconnection.h"

#include "model/runs/variantbytesource.h"
#include "persistence/files/destinationioexecuting.h"
#include "platform/photos/photolibrary.h"

namespace lv {

namespace {

ResourceDescriptor describe(const AssetResource& resource)
{
    const QVariant size = resource.value(u"fileSize");
    std::optional<qint64> reported;
    // Only a value stored as a 64-bit integer is accepted. An absent size, or one held as another
    // type, leaves the report empty, and fileSizeFromReported decides what that means.
    if (size.typeId() == QMetaType::LongLong)
        reported = size.toLongLong();
    return {resource.type, resource.originalFilename, ResourceDescriptor::fileSizeFromReported(reported),
            resource.uniformTypeIdentifier};
}

AssetDescriptor describe(const Asset& asset, const QList<ResourceDescriptor>& resources, bool fallback)
{
    AssetDescriptor descriptor = AssetDescriptor::fromAsset(asset);
    // The type comes from the resource chosen as the original; when none qualifies, the descriptor
    // keeps what fromAsset gave it.
    if (const auto original = originalByteSource(resources, asset.mediaType))
        descriptor.originalUTI = original->uniformTypeIdentifier;
    // The resource types are passed as a function, so the list is built only if the check asks for
    // it. It refers to the caller's resources and must not be kept beyond this call.
    descriptor.isLivePhoto
        = AssetDescriptor::isLivePhotoAsset(asset.mediaType, asset.mediaSubtypes, fallback, [&resources] {
              QList<AssetResourceType> types;
              for (const ResourceDescriptor& resource : resources)
                  types.append(resource.type);
              return types;
          });
    return descriptor;
}

} // namespace

ProductionLibraryAssetReader::ProductionLibraryAssetReader(std::shared_ptr<DestinationIOExecuting> io, Lookup lookup)
    : m_io(std::move(io))
    , m_lookup(std::move(lookup))
{
}

ProductionLibraryAssetReader::ProductionLibraryAssetReader(std::shared_ptr<DestinationIOExecuting> io,
                                                   std::shared_ptr<const PhotoLibrary> library,
                                                   AuthorizationSource authorization)
    : ProductionLibraryAssetReader(std::move(io), libraryLookup(std::move(library), std::move(authorization)))
{
}

Task<std::optional<LibraryAssetSnapshot>> ProductionLibraryAssetReader::snapshot(QString assetId,
                                                                              bool livePhotoDetectionFallbackEnabled)
{
    // Captures a copy of the look-up instead of the reader, so queued work does not depend on the
    // reader's lifetime.
    auto work = [lookup = m_lookup, assetId, livePhotoDetectionFallbackEnabled] {
        return lookup(assetId, livePhotoDetectionFallbackEnabled);
    };
    Task<std::optional<LibraryAssetSnapshot>> reading = m_io->run(std::move(work));
    co_return co_await std::move(reading);
}

ProductionLibraryAssetReader::Lookup ProductionLibraryAssetReader::libraryLookup(std::shared_ptr<const PhotoLibrary> library,
                                                                         AuthorizationSource authorization)
{
    return [library = std::move(library), authorization = std::move(authorization)](
               const QString& assetId, bool fallback) -> std::optional<LibraryAssetSnapshot> {
        // Asked on every look-up rather than once at creation, so a change in access takes effect
        // with the next read.
        if (authorization() != AuthorizationStatus::authorized)
            return std::nullopt;
        return lookUp(*library, assetId, fallback);
    };
}

ProductionLibraryAssetReader::Lookup
ProductionLibraryAssetReader::connectionLookup(std::shared_ptr<const PhotoLibraryConnection> connection)
{
    return [connection = std::move(connection)](const QString& assetId,
                                                 bool fallback) -> std::optional<LibraryAssetSnapshot> {
        // Checked before library() is called, so the library is not requested without
        // authorization.
        if (connection->authorizationStatus() != AuthorizationStatus::authorized)
            return std::nullopt;
        const std::shared_ptr<const PhotoLibrary> library = connection->library();
        // The local pointer keeps the library alive for the whole look-up, which only borrows it
        // by reference.
        return library ? lookUp(*library, assetId, fallback) : std::nullopt;
    };
}

std::optional<LibraryAssetSnapshot> ProductionLibraryAssetReader::lookUp(const PhotoLibrary& library,
                                                                      const QString& assetId,
                                                                      bool livePhotoDetectionFallbackEnabled)
{
    const FetchResult<Asset> fetched = library.fetchAssets(QStringList {assetId});
    if (fetched.count() == 0)
        return std::nullopt;
    const Asset asset = fetched.object(0);
    LibraryAssetSnapshot snapshot;
    // The resources have to be gathered first: the descriptor below derives its original type and
    // its Live Photo flag from them.
    for (const AssetResource& resource : library.resources(asset))
        snapshot.resources.append(describe(resource));
    snapshot.descriptor = describe(asset, snapshot.resources, livePhotoDetectionFallbackEnabled);
    return snapshot;
}

} // namespace lv
