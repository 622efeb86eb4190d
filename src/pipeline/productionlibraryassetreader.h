#pragma once

#include "photolibrary/libraryassetreading.h"
#include "platform/photos/authorizationstatus.h"

#include <functional>
#include <memory>

namespace lv {

class DestinationIOExecuting;
class PhotoLibrary;
class PhotoLibraryConnection;

// Reads asset snapshots on its own serial executor, one lookup at a time.
class ProductionLibraryAssetReader : public LibraryAssetReading {
public:
    // Blocking; any thread but the main one.
    using Lookup = std::function<std::optional<LibraryAssetSnapshot>(const QString& assetId,
                                                                      bool livePhotoDetectionFallbackEnabled)>;
    using AuthorizationSource = std::function<AuthorizationStatus()>;

    ProductionLibraryAssetReader(std::shared_ptr<DestinationIOExecuting> io, Lookup lookup);
    // With the library lookup.
    ProductionLibraryAssetReader(std::shared_ptr<DestinationIOExecuting> io, std::shared_ptr<const PhotoLibrary> library,
                             AuthorizationSource authorization);

    Task<std::optional<LibraryAssetSnapshot>> snapshot(QString assetId,
                                                        bool livePhotoDetectionFallbackEnabled) override;

    // The lookup over the library; it finds nothing unless access is authorized.
    static Lookup libraryLookup(std::shared_ptr<const PhotoLibrary> library, AuthorizationSource authorization);
    // The same over the connection's library, opened on the first read; nothing while it cannot be opened.
    static Lookup connectionLookup(std::shared_ptr<const PhotoLibraryConnection> connection);
    static std::optional<LibraryAssetSnapshot> lookUp(const PhotoLibrary& library, const QString& assetId,
                                                       bool livePhotoDetectionFallbackEnabled);

private:
    std::shared_ptr<DestinationIOExecuting> m_io;
    Lookup m_lookup;
};

} // namespace lv
