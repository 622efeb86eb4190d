#pragma once

#include "photolibrary/photokitassetsnapshot.h"
#include "platform/async/task.h"

#include <QString>

#include <optional>

namespace lv {

// How the export pipeline reads one asset of the photo library.
class PhotoKitReading {
public:
    virtual ~PhotoKitReading() = default;

    // Absent when the library has no such asset.
    virtual Task<std::optional<PhotoKitAssetSnapshot>> snapshot(const QString& localIdentifier) = 0;
};

} // namespace lv
