/*
 * Separates the resources of an edit, full-size renderings and adjustment data, from all others,
 * including the adjustment bases.
 */
#include "platform/photos/assetresourcetype.h"

namespace lv {

bool isEditResource(AssetResourceType type)
{
    switch (type) {
    case AssetResourceType::fullSizePhoto:
    case AssetResourceType::fullSizeVideo:
    case AssetResourceType::adjustmentData:
    case AssetResourceType::fullSizePairedVideo:
        return true;
    default:
        return false;
    }
}

} // namespace lv
