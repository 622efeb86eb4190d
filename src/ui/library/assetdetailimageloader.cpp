/*
 * Loads one asset's preview and publishes each step by replacing a single state and emitting
 * stateChanged. load() first shows a placeholder, then intermediate images as they arrive, then
 * the final image or an error text. A fresh request id marks the load that owns the state; results
 * are compared with it before they are stored, so a newer load, beginNewRequest() or reset()
 * silences an older one without waiting for it to end.
 */
#include "ui/library/assetdetailimageloader.h"

#include "photolibrary/photolibrarymanager.h"
#include "platform/async/cancellation.h"
#include "platform/async/mainthread.h"
#include "platform/core/errorsignature.h"
#include "ui/library/thumbnailview.h"

#include <QPointer>

#include <atomic>
#include <memory>

namespace lv {

AssetDetailImageLoader::AssetDetailImageLoader(QObject* parent)
    : QObject(parent)
{
}

AssetDetailImageLoader::State AssetDetailImageLoader::displayState(const QString& assetId,
                                                                  PhotoLibraryManager& manager) const
{
    if (m_state.assetId == assetId)
        return m_state;
    return loadingState(assetId, manager);
}

AssetDetailImageLoader::State AssetDetailImageLoader::loadingState(const std::optional<QString>& assetId,
                                                                  PhotoLibraryManager& manager) const
{
    if (!assetId)
        return {};
    return {assetId, placeholder(*assetId, manager), true, std::nullopt};
}

// Tries the sharpest source first: the image already held for this asset, then the high-quality
// thumbnail, then the fast one. The key carries the content revision, so a thumbnail cached under
// an older revision is not found.
std::optional<QImage> AssetDetailImageLoader::placeholder(const QString& assetId, PhotoLibraryManager& manager) const
{
    if (m_state.assetId == assetId && m_state.image)
        return m_state.image;
    const DecodedThumbnailCache::Key sharp{assetId, ThumbnailView::kTargetSize, ThumbnailDeliveryMode::highQuality,
                                           manager.thumbnailContentRevision(assetId)};
    DecodedThumbnailCache& cache = manager.decodedThumbnailCache();
    if (std::optional<QImage> cached = cache.storedImage(sharp))
        return cached;
    return cache.storedImage(sharp.withDeliveryMode(ThumbnailDeliveryMode::fast));
}

Task<void> AssetDetailImageLoader::load(std::optional<QString> assetId, PhotoLibraryManager& manager,
                                        QSize targetSize, std::function<bool()> isCurrent)
{
    assertMainThread();
    const bool cancelledBefore = co_await isCancelled();
    if (cancelledBefore || !isCurrent())
        co_return;
    const QUuid request = QUuid::createUuid();
    m_activeRequest = request;
    setState(loadingState(assetId, manager));
    if (!assetId)
        co_return;
    const QString id = *assetId;
    m_logger.debug("Preview start id: %{public}s", id);

    QPointer<AssetDetailImageLoader> self = this;
    // Shared by the cancellation handler and the preview callback, so the flag lives as long as
    // either closure does.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto onPreview = [self, cancelled, request, isCurrent, id](const QImage& preview) {
        // isLoading turns false with the final state, so an intermediate image that arrives late
        // cannot replace the finished one.
        if (!self || *cancelled || self->m_activeRequest != request || !isCurrent() || !self->m_state.isLoading)
            return;
        self->setState({id, preview, true, std::nullopt});
    };
    std::optional<QImage> image;
    std::exception_ptr failure;
    bool requestCancelled = false;
    try {
        Task<QImage> requesting = manager.fullImage(id, QSizeF(targetSize), onPreview);
        auto guarded = withCancellationHandler(std::move(requesting), [cancelled] { *cancelled = true; });
        image = co_await std::move(guarded);
    } catch (const CancellationError&) {
        requestCancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelledAfter = co_await isCancelled();
    // The loader may have been destroyed during the awaits, so self is tested before
    // m_activeRequest is read.
    if (!self || m_activeRequest != request || !isCurrent())
        co_return;
    // Still the owner, yet cancelled: the picture is cleared and no error is shown. A load
    // replaced by a newer one has already returned above.
    if (requestCancelled || cancelledAfter) {
        setState({id, std::nullopt, false, std::nullopt});
        co_return;
    }
    if (image) {
        setState({id, std::move(image), false, std::nullopt});
        m_logger.debug("Preview loaded id: %{public}s", id);
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        const QString description = describeError(error);
        setState({id, std::nullopt, false,
                  QStringLiteral("Failed to load image: ") + description
                      + QStringLiteral(" Select another photo, then return to retry.")});
        m_logger.error("Preview failed id: %{public}s: %{private,mask.hash}s [%{public}s]", id, description,
                       errorSignature(error));
    }
}

void AssetDetailImageLoader::reset()
{
    // With no active request, a load still running fails its id comparison and stores nothing.
    m_activeRequest.reset();
    setState({});
}

void AssetDetailImageLoader::beginNewRequest()
{
    // The new id belongs to no load yet; load() replaces it with its own when it starts.
    m_activeRequest = QUuid::createUuid();
}

void AssetDetailImageLoader::setState(State state)
{
    m_state = std::move(state);
    emit stateChanged();
}

} // namespace lv
