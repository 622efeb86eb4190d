#pragma once

#include "photolibrary/photokitassetsnapshot.h"
#include "platform/async/task.h"

#include <QString>

#include <optional>

namespace lv {

// How the export pipeline reads one asset of the photo library: a fresh view, read off the main thread.
class PhotoKitReading {
public:
    virtual ~PhotoKitReading() = default;

    // Nothing when the library has no asset with the id. With the fallback, an
    // image without the Live Photo subtype still counts as one when it has a paired video.
    virtual Task<std::optional<PhotoKitAssetSnapshot>> snapshot(QString assetId,
                                                                bool livePhotoDetectionFallbackEnabled) = 0;
};

} // namespace lv
