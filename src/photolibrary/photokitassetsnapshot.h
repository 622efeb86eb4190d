#pragma once

#include "model/assetdescriptor.h"
#include "model/resourcedescriptor.h"

#include <QList>

namespace lv {

// An asset as the photo library sees it now, with its resources in the library's order.
struct PhotoKitAssetSnapshot {
    AssetDescriptor descriptor;
    QList<ResourceDescriptor> resources;

    friend bool operator==(const PhotoKitAssetSnapshot&, const PhotoKitAssetSnapshot&) = default;
};

} // namespace lv
