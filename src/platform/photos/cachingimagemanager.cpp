/*
 * Decodes images before a view needs them and holds each until a request takes it or the cache
 * evicts it. startCaching skips a key already decoded or loading, then sends an ordinary request
 * whose callback moves the key from the loading map to the images. Starting, stopping and taking
 * must agree on the key. Starting and stopping assert the main thread, as neither map has a lock.
 */
#include "platform/photos/cachingimagemanager.h"

#include "platform/async/mainthread.h"

#include <QCache>
#include <QHash>

#include <memory>

namespace lv {

namespace {

// An asset's content sequence is part of the key, so an edited asset is never
// served its old image.
QString cacheKey(const Asset& asset, QSize size, ContentMode mode, const ImageManager::RequestOptions& options)
{
    // Priority is left out, so an image decoded at utility priority still answers a request made
    // at another one.
    return QStringLiteral("%1|%2|%3x%4|%5|%6|%7")
        .arg(asset.localIdentifier)
        .arg(asset.contentSequence)
        .arg(size.width())
        .arg(size.height())
        .arg(int(mode))
        .arg(int(options.deliveryMode))
        .arg(int(options.resizeMode));
}

qint64 costOf(const QImage& image)
{
    // At the default limit of 268,435,456 bytes, 89 images of 3,000,000 bytes fit before the cache
    // evicts.
    return std::max<qint64>(1, image.sizeInBytes());
}

} // namespace

struct CachingImageManager::Cache {
    explicit Cache(qint64 limit)
        : images(limit)
    {
    }
    QCache<QString, QImage> images;
    QHash<QString, RequestId> loading;
};

CachingImageManager::CachingImageManager(std::shared_ptr<const PhotoLibrary> library, qint64 costLimitBytes)
    : ImageManager(std::move(library))
    , m_cache(std::make_shared<Cache>(costLimitBytes))
{
}

CachingImageManager::~CachingImageManager() = default;

void CachingImageManager::startCaching(const QList<Asset>& assets, QSize targetSize, ContentMode contentMode,
                                       const RequestOptions& options)
{
    assertMainThread();
    RequestOptions finalOnly = options;
    if (finalOnly.deliveryMode == DeliveryMode::opportunistic)
        finalOnly.deliveryMode = DeliveryMode::highQualityFormat;
    // Ahead of need: behind every request made for something shown.
    finalOnly.priority = TaskPriority::utility;
    for (const Asset& asset : assets) {
        // The key uses the caller's options, not finalOnly: a view that later asks in
        // opportunistic mode builds the same key and finds the final image.
        const QString key = cacheKey(asset, targetSize, contentMode, options);
        if (m_cache->images.contains(key) || m_cache->loading.contains(key))
            continue;
        const std::weak_ptr<Cache> weakCache = m_cache;
        const RequestId id = requestImage(asset, targetSize, contentMode, finalOnly,
                                          [weakCache, key](const QImage& image, const ResultInfo& info) {
                                              const auto cache = weakCache.lock();
                                              // A cancelled request leaves the loading map alone:
                                              // the stopping calls remove its key before they
                                              // cancel.
                                              if (!cache || info.isDegraded || info.isCancelled)
                                                  return;
                                              cache->loading.remove(key);
                                              if (!image.isNull())
                                                  cache->images.insert(key, new QImage(image), costOf(image));
                                          });
        m_cache->loading.insert(key, id);
    }
}

void CachingImageManager::stopCaching(const QList<Asset>& assets, QSize targetSize, ContentMode contentMode,
                                      const RequestOptions& options)
{
    assertMainThread();
    for (const Asset& asset : assets) {
        const QString key = cacheKey(asset, targetSize, contentMode, options);
        m_cache->images.remove(key);
        // For a key that is not loading, take gives a default id, which tests false.
        if (const auto id = m_cache->loading.take(key))
            cancelImageRequest(id);
    }
}

void CachingImageManager::stopCachingForAllAssets()
{
    assertMainThread();
    // The map is emptied first, so a callback during a cancel cannot change what the loop walks.
    const auto loading = std::exchange(m_cache->loading, {});
    for (const RequestId id : loading)
        cancelImageRequest(id);
    m_cache->images.clear();
}

qsizetype CachingImageManager::cachedImageCount() const
{
    return m_cache->images.count();
}

std::optional<QImage> CachingImageManager::cachedImage(const Asset& asset, QSize targetSize, ContentMode contentMode,
                                                       const RequestOptions& options)
{
    // QCache's take passes on ownership without deleting, so the image is freed here; a missing
    // key gives null.
    const std::unique_ptr<QImage> image(m_cache->images.take(cacheKey(asset, targetSize, contentMode, options)));
    if (!image)
        return std::nullopt;
    return *image;
}

} // namespace lv
