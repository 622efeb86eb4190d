#pragma once

#include "photolibrary/libraryassetsnapshot.h"
#include "platform/async/task.h"

#include <QString>

#include <optional>

namespace lv {

// How the export pipeline reads one asset of the photo library: a fresh view, read off the main thread.
class LibraryAssetReading {
public:
    virtual ~LibraryAssetReading() = default;

    // Nothing when the library has no asset with the id. With the fallback, an
    // image without the Live Photo subtype still counts as one when it has a paired video.
    virtual Task<std::optional<LibraryAssetSnapshot>> snapshot(QString assetId,
                                                                bool livePhotoDetectionFallbackEnabled) = 0;
};

} // namespace lv
