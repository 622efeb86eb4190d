#pragma once

#include "photolibrary/phassetcachecontrolling.h"

namespace lv {

// For compositions without a photo library manager.
class NoOpPHAssetCacheControl : public PHAssetCacheControlling {
public:
    void clearAssetCache() override;
};

} // namespace lv
