#pragma once

#include "photolibrary/assetcachecontrolling.h"

namespace lv {

// For compositions without a photo library manager.
class NoOpAssetCacheControl : public AssetCacheControlling {
public:
    void clearAssetCache() override;
};

} // namespace lv
