/*
 * Fills a descriptor from a library asset and decides whether an asset is a Live Photo, by its
 * subtype bit or by its resources.
 */
#include "model/library/assetdescriptor.h"

#include "platform/photos/asset.h"

namespace lv {

bool AssetDescriptor::isLivePhotoAsset(AssetMediaType mediaType, quint64 mediaSubtypes, bool thoroughCheck,
    const std::function<QList<AssetResourceType>()>& resourceTypes)
{
    if (mediaType != AssetMediaType::image)
        return false;
    // A bit test, as other subtype bits may be set too: 12 & 8 is 8, so 12 counts.
    if (mediaSubtypes & kLivePhotoSubtype)
        return true;
    // An empty function would throw when called, so it is ruled out here.
    if (!thoroughCheck || !resourceTypes)
        return false;
    for (AssetResourceType type : resourceTypes()) {
        if (type == AssetResourceType::pairedVideo || type == AssetResourceType::fullSizePairedVideo)
            return true;
    }
    return false;
}

AssetDescriptor AssetDescriptor::fromAsset(const Asset& asset)
{
    AssetDescriptor descriptor;
    descriptor.id = asset.localIdentifier;
    descriptor.creationDate = asset.creationDate;
    descriptor.mediaType = asset.mediaType;
    descriptor.pixelWidth = asset.pixelWidth;
    descriptor.pixelHeight = asset.pixelHeight;
    descriptor.duration = asset.duration;
    descriptor.hasAdjustments = asset.hasAdjustments;
    // originalUTI stays unset, because the asset's resources are not consulted here.
    descriptor.isLivePhoto = (asset.mediaSubtypes & kLivePhotoSubtype) != 0;
    return descriptor;
}

} // namespace lv
