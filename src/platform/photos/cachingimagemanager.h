#pragma once

#include "platform/photos/imagemanager.h"

#include <QList>

namespace lv {

// An image manager that decodes ahead the images a view is about to show and
// serves the next request with the same size, mode and delivery mode from memory.
// That request takes the image: whoever asked keeps it from there (the decoded
// thumbnail cache counts it against its limit), so no picture is held twice.
class CachingImageManager : public ImageManager {
public:
    explicit CachingImageManager(std::shared_ptr<const PhotoLibrary> library, qint64 costLimitBytes = 256ll << 20);
    ~CachingImageManager() override;

    void startCaching(const QList<Asset>& assets, QSize targetSize, ContentMode contentMode,
                      const RequestOptions& options);
    // With the same size, mode and options as the start it ends.
    void stopCaching(const QList<Asset>& assets, QSize targetSize, ContentMode contentMode,
                     const RequestOptions& options);
    void stopCachingForAllAssets();
    // Decoded ahead and not yet taken.
    qsizetype cachedImageCount() const;

protected:
    std::optional<QImage> cachedImage(const Asset& asset, QSize targetSize, ContentMode contentMode,
                                      const RequestOptions& options) override;

private:
    struct Cache;
    std::shared_ptr<Cache> m_cache;
};

} // namespace lv
