#pragma once

#include "photolibrary/librarythumbnailbackend.h"
#include "platform/photos/imagemanager.h"

#include <functional>
#include <memory>

namespace lv {

class CachingImageManager;
class PhotoLibrary;

// The thumbnail backend over the photo library and one caching image manager,
// made at the first image request or caching call.
class ProductionThumbnailBackend : public LibraryThumbnailBackend {
public:
    // Every preheated tile has this size, aspect fill, fast options.
    static constexpr int kPreheatSide = 256;

    // Asked for the library at each use; nothing is found while it gives none.
    using LibraryProvider = std::function<std::shared_ptr<const PhotoLibrary>()>;

    explicit ProductionThumbnailBackend(std::shared_ptr<const PhotoLibrary> library);
    explicit ProductionThumbnailBackend(LibraryProvider library);
    ~ProductionThumbnailBackend() override;

    QList<ThumbnailAsset> thumbnailAssets(const QStringList& localIdentifiers) override;
    QList<ThumbnailAsset> coverAssets(const PhotoFetchScope& scope, qint64 limit) override;
    RequestId requestImage(const ThumbnailAsset& asset, const ThumbnailSpec& spec,
                           const std::shared_ptr<ThumbnailRequestState>& state) override;
    void cancelImageRequest(RequestId id) override;
    void startCaching(const QList<Asset>& assets) override;
    void stopCaching(const QList<Asset>& assets) override;

    static ImageManager::RequestOptions requestOptions(ThumbnailDeliveryMode mode);
    static ThumbnailAsset makeThumbnailAsset(const Asset& asset);
    // One delivery of the image manager: a degraded one is skipped in high quality.
    static void deliver(ThumbnailRequestState& state, ThumbnailDeliveryMode mode, const QImage& image,
                        const ImageManager::ResultInfo& info);

private:
    // Null while there is no library.
    CachingImageManager* manager();

    const LibraryProvider m_library;
    std::unique_ptr<CachingImageManager> m_manager;
};

} // namespace lv
