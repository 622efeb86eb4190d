#pragma once

namespace lv {

// Lets the export manager drop the photo library manager's fetched asset objects
// while it prepares a large export.
class AssetCacheControlling {
public:
    virtual ~AssetCacheControlling() = default;

    // The next lookups fetch the assets again.
    virtual void clearAssetCache() = 0;
};

} // namespace lv
