#pragma once

#include "photolibrary/libraryassetreading.h"

namespace lv {

class PhotoLibraryService;

// The export pipeline's reader when the composition injects none: asks the photo
// library service on the main thread. The service must outlive the reader.
class PhotoLibraryServiceReader : public LibraryAssetReading {
public:
    explicit PhotoLibraryServiceReader(PhotoLibraryService& service);

    // The service decides Live Photos by its own setting, so the flag is not used here.
    Task<std::optional<LibraryAssetSnapshot>> snapshot(QString assetId, bool livePhotoDetectionFallbackEnabled) override;

private:
    PhotoLibraryService& m_service;
};

} // namespace lv
