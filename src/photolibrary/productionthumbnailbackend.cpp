/*
 * Turns photo library assets into thumbnail assets and passes image requests and preheating to a
 * caching image manager. Lookups ask the provider for the library on each call, while image work
 * goes through manager(), which makes the manager on demand. An image request reports through its
 * shared ThumbnailRequestState: the manager's callback hands each delivery to deliver(), which
 * decides whether it resumes the state. Image requests, cancelling and caching calls assert the
 * main thread.
 */
#include "photolibrary/productionthumbnailbackend.h"

#include "photolibrary/photofetchqueries.h"
#include "platform/async/mainthread.h"
#include "platform/photos/cachingimagemanager.h"
#include "platform/photos/photolibrary.h"

#include <QHash>

#include <cmath>

namespace lv {

namespace {

// Rounds up and keeps each side at least 1, so 100.2 by 0 becomes 101 by 1 and no request has an
// empty size.
QSize wholePixels(QSizeF size)
{
    return QSize(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))));
}

const QSize kPreheatSize(ProductionThumbnailBackend::kPreheatSide, ProductionThumbnailBackend::kPreheatSide);

} // namespace

// The lambda holds the shared pointer, so the library lives at least as long as the backend.
ProductionThumbnailBackend::ProductionThumbnailBackend(std::shared_ptr<const PhotoLibrary> library)
    : ProductionThumbnailBackend([library] { return library; })
{
}

ProductionThumbnailBackend::ProductionThumbnailBackend(LibraryProvider library)
    : m_library(std::move(library))
{
}

ProductionThumbnailBackend::~ProductionThumbnailBackend() = default;

QList<ThumbnailAsset> ProductionThumbnailBackend::thumbnailAssets(const QStringList& localIdentifiers)
{
    const std::shared_ptr<const PhotoLibrary> library = m_library();
    if (!library)
        return {};
    // Indexed by identifier because the answer follows the order of the request, not that of the
    // fetch. Unknown identifiers drop out and repeated ones repeat: asking for b, x, b when only b
    // exists gives b twice.
    QHash<QString, Asset> found;
    library->fetchAssets(localIdentifiers).enumerate([&](const Asset& asset, qsizetype, bool&) {
        found.insert(asset.localIdentifier, asset);
    });
    QList<ThumbnailAsset> assets;
    for (const QString& id : localIdentifiers) {
        if (const auto asset = found.constFind(id); asset != found.constEnd())
            assets.append(makeThumbnailAsset(*asset));
    }
    return assets;
}

QList<ThumbnailAsset> ProductionThumbnailBackend::coverAssets(const PhotoFetchScope& scope, qint64 limit)
{
    const std::shared_ptr<const PhotoLibrary> library = m_library();
    FetchOptions options = PhotoFetchQueries::fetchOptions(scope);
    // Replaces any limit the scope's options carried: 0 becomes 1, and 10 becomes 4.
    options.fetchLimit = std::clamp<qint64>(limit, 1, 4);
    const auto result = library ? PhotoFetchQueries::fetchAssets(*library, scope, options) : std::nullopt;
    QList<ThumbnailAsset> covers;
    if (!result)
        return covers;
    // Bounded by the count as well as the limit: with a limit of 4 and 2 assets found, the range
    // ends at 2.
    for (const Asset& asset : result->objects(0, std::min<qint64>(result->count(), *options.fetchLimit)))
        covers.append(makeThumbnailAsset(asset));
    return covers;
}

ProductionThumbnailBackend::RequestId ProductionThumbnailBackend::requestImage(
    const ThumbnailAsset& asset, const ThumbnailSpec& spec, const std::shared_ptr<ThumbnailRequestState>& state)
{
    assertMainThread();
    CachingImageManager* images = manager();
    // Without a library asset or a manager no callback will ever come, so the state is resumed
    // here with nothing; otherwise its waiter would stay suspended.
    if (!asset.libraryAsset() || !images) {
        state->resume(std::nullopt);
        return noRequest;
    }
    const ThumbnailDeliveryMode mode = spec.mode;
    // The callback captures the state and the mode but not the backend, so a late delivery does
    // not depend on this object.
    return images->requestImage(*asset.libraryAsset(), wholePixels(spec.targetSize), ContentMode::aspectFill,
                                  requestOptions(mode),
                                  [state, mode](const QImage& image, const ImageManager::ResultInfo& info) {
                                      deliver(*state, mode, image, info);
                                  });
}

void ProductionThumbnailBackend::deliver(ThumbnailRequestState& state, ThumbnailDeliveryMode mode,
                                         const QImage& image, const ImageManager::ResultInfo& info)
{
    // Tested before the null check, so a degraded delivery without an image does not end a high
    // quality request as a failure. In fast mode a degraded image is accepted as the result.
    if (mode == ThumbnailDeliveryMode::highQuality && info.isDegraded)
        return;
    if (image.isNull())
        state.resume(std::nullopt);
    else
        state.resume(ThumbnailImageSource{std::nullopt, image});
}

void ProductionThumbnailBackend::cancelImageRequest(RequestId id)
{
    assertMainThread();
    if (CachingImageManager* images = manager())
        images->cancelImageRequest(id);
}

void ProductionThumbnailBackend::startCaching(const QList<Asset>& assets)
{
    assertMainThread();
    if (CachingImageManager* images = manager())
        images->startCaching(assets, kPreheatSize, ContentMode::aspectFill, requestOptions(ThumbnailDeliveryMode::fast));
}

// Passes the same size, content mode and options as startCaching; change them in both places
// together, so that a stop describes the entries that were started.
void ProductionThumbnailBackend::stopCaching(const QList<Asset>& assets)
{
    assertMainThread();
    if (CachingImageManager* images = manager())
        images->stopCaching(assets, kPreheatSize, ContentMode::aspectFill, requestOptions(ThumbnailDeliveryMode::fast));
}

ImageManager::RequestOptions ProductionThumbnailBackend::requestOptions(ThumbnailDeliveryMode mode)
{
    ImageManager::RequestOptions options;
    options.networkAccessAllowed = true;
    // Behind the reads of the assets themselves: a pane's list shows before the
    // pictures of the pane it replaced have all been decoded.
    options.priority = TaskPriority::medium;
    if (mode == ThumbnailDeliveryMode::fast) {
        options.deliveryMode = ImageManager::DeliveryMode::fastFormat;
        options.resizeMode = ImageManager::ResizeMode::fast;
    } else {
        // High quality asks for the exact size, where fast mode lets the manager return one close
        // to it.
        options.deliveryMode = ImageManager::DeliveryMode::highQualityFormat;
        options.resizeMode = ImageManager::ResizeMode::exact;
    }
    return options;
}

ThumbnailAsset ProductionThumbnailBackend::makeThumbnailAsset(const Asset& asset)
{
    return ThumbnailAsset(AssetDescriptor::fromAsset(asset), asset);
}

// While the provider gives no library, nothing is stored and the next call tries again. Once made,
// the manager stays with the library it was given, and the provider is not asked again here. There
// is no lock: the callers' main thread assertions keep two managers from being made.
CachingImageManager* ProductionThumbnailBackend::manager()
{
    if (!m_manager) {
        if (std::shared_ptr<const PhotoLibrary> library = m_library())
            m_manager = std::make_unique<CachingImageManager>(std::move(library));
    }
    return m_manager.get();
}

} // namespace lv
