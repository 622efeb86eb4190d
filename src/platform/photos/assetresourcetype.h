#pragma once

namespace lv {

enum class AssetResourceType : int {
    photo = 1,
    video = 2,
    audio = 3,
    alternatePhoto = 4,
    fullSizePhoto = 5,
    fullSizeVideo = 6,
    adjustmentData = 7,
    adjustmentBasePhoto = 8,
    pairedVideo = 9,
    fullSizePairedVideo = 10,
    adjustmentBasePairedVideo = 11,
    adjustmentBaseVideo = 12,
};

// Whether a resource's bytes are on this machine, must first be downloaded, or cannot be had.
enum class ResourceAvailability : int { local = 0, cloud = 1, unavailable = 2 };

// Resources that belong to an edit: attaching or reverting an edit replaces exactly these.
bool isEditResource(AssetResourceType type);

} // namespace lv
