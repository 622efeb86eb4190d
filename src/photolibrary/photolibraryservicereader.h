#pragma once

#include "photolibrary/photokitreading.h"

namespace lv {

class PhotoLibraryService;

// The export pipeline's reader when the composition injects none: asks the photo
// library service on the main thread. The service must outlive the reader.
class PhotoLibraryServiceReader : public PhotoKitReading {
public:
    explicit PhotoLibraryServiceReader(PhotoLibraryService& service);

    Task<std::optional<PhotoKitAssetSnapshot>> snapshot(const QString& localIdentifier) override;

private:
    PhotoLibraryService& m_service;
};

} // namespace lv
