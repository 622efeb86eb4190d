#pragma once

#include "model/library/assetdescriptor.h"
#include "model/library/resourcedescriptor.h"

#include <QList>

namespace lv {

// An asset as the photo library sees it now, with its resources in the library's order.
struct LibraryAssetSnapshot {
    AssetDescriptor descriptor;
    QList<ResourceDescriptor> resources;

    friend bool operator==(const LibraryAssetSnapshot&, const LibraryAssetSnapshot&) = default;
};

} // namespace lv
