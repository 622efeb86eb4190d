/*
 * Tells a Live Photo from its media type and subtype bits, and lists the resources only if those
 * don't settle it.
 */
#include "model/assetdescriptor.h"

namespace lv {

bool AssetDescriptor::isLivePhotoAsset(AssetMediaType mediaType, quint64 mediaSubtypes, bool thoroughCheck,
    const std::function<QList<AssetResourceType>()>& resourceTypes)
{
    if (mediaType != AssetMediaType::image)
        return false;
    if (mediaSubtypes & kLivePhotoSubtype)
        return true;
    // An empty std::function throws when called, so it answers false here.
    if (!thoroughCheck || !resourceTypes)
        return false;
    for (AssetResourceType type : resourceTypes()) {
        if (type == AssetResourceType::pairedVideo || type == AssetResourceType::fullSizePairedVideo)
            return true;
    }
    return false;
}

} // namespace lv
