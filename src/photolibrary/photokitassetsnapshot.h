#pragma once

#include "model/assetdescriptor.h"
#include "model/resourcedescriptor.h"

#include <QList>

namespace lv {

// What the export pipeline needs to know of one asset.
struct PhotoKitAssetSnapshot {
    AssetDescriptor descriptor;
    // In the library's order.
    QList<ResourceDescriptor> resources;

    friend bool operator==(const PhotoKitAssetSnapshot&, const PhotoKitAssetSnapshot&) = default;
};

} // namespace lv
