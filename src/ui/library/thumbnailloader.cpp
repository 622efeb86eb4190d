/*
 * Loads a tile's picture in stages, and ties each load to an identity made of asset, content
 * revision and retry token. ensureStarted() compares the live identity with the last one started
 * and spawns run() when they differ; run() tries the decoded cache, then a fast fetch, a pause and
 * a high-quality fetch. Since the identity is computed afresh at each check, a new content
 * revision makes a running load drop its results at once, but a new load begins only with the next
 * ensureStarted(). Pictures and failures reach the tile through setImage(), which decides whether
 * changed() is emitted.
 */
#include "ui/library/thumbnailloader.h"

#include "photolibrary/gridthumbnailassets.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/cancellation.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "ui/design/clocksleep.h"

#include <QPointer>

namespace lv {

ThumbnailLoader::ThumbnailLoader(QString assetId, PhotoLibraryManager& manager, GridThumbnailAssets* window,
                                 AutoSyncClock& clock, QObject* parent)
    : QObject(parent)
    , m_assetId(std::move(assetId))
    , m_manager(manager)
    , m_window(window)
    , m_clock(clock)
{
}

ThumbnailLoader::~ThumbnailLoader()
{
    if (m_task.isValid())
        m_task.cancel();
}

ThumbnailView::LoadIdentity ThumbnailLoader::currentIdentity() const
{
    return {m_assetId, m_manager.thumbnailContentRevision(m_assetId), m_retryToken};
}

bool ThumbnailLoader::isCurrent(const ThumbnailView::LoadIdentity& identity) const
{
    return currentIdentity() == identity;
}

void ThumbnailLoader::ensureStarted()
{
    assertMainThread();
    const ThumbnailView::LoadIdentity identity = currentIdentity();
    // Also true after a load that finished or failed, so repeated calls do not fetch again. After
    // a failure with token 0, only a new revision or retry(), which makes the token 1, gets past
    // this.
    if (m_identity == identity)
        return;
    if (m_task.isValid())
        m_task.cancel();
    m_identity = identity;
    m_task = spawn([self = QPointer<ThumbnailLoader>(this), identity] { return run(self, identity); });
}

void ThumbnailLoader::retry()
{
    ++m_retryToken;
    // Clears the failure at once and keeps the picture, without waiting for the spawned task to
    // get its turn.
    setImage(m_image, false);
    ensureStarted();
}

Task<void> ThumbnailLoader::run(QPointer<ThumbnailLoader> self, ThumbnailView::LoadIdentity identity)
{
    // Tests the pointer before the identity. It is asked after each suspension, as the last check
    // before self is used, because the loader may have been destroyed meanwhile.
    auto current = [self, identity] { return self && self->isCurrent(identity); };
    const bool cancelledAtStart = co_await isCancelled();
    if (cancelledAtStart || !current())
        co_return;
    // The old picture stays on the tile until a new one arrives, so a changed revision does not
    // blank it.
    self->setImage(self->m_image, false);
    DecodedThumbnailCache& cache = self->m_manager.decodedThumbnailCache();
    const DecodedThumbnailCache::Key key{identity.assetId, ThumbnailView::kTargetSize,
                                         ThumbnailDeliveryMode::highQuality, identity.contentRevision};
    if (std::optional<QImage> sharp = cache.storedImage(key)) {
        self->setImage(std::move(sharp), false);
        co_return;
    }
    bool showsFallback = false;
    // A fast picture already decoded spares the fast fetch, but the sharp stage still follows.
    if (std::optional<QImage> quick = cache.storedImage(key.withDeliveryMode(ThumbnailDeliveryMode::fast))) {
        self->setImage(std::move(quick), false);
        showsFallback = true;
    } else {
        Task<std::optional<QImage>> fetching = self->fetch(identity, ThumbnailDeliveryMode::fast);
        std::optional<QImage> fetched = co_await std::move(fetching);
        const bool cancelled = co_await isCancelled();
        if (cancelled || !current())
            co_return;
        // No fast picture is not yet a failure: the high-quality fetch still gets its chance.
        if (fetched) {
            self->setImage(std::move(fetched), false);
            showsFallback = true;
        }
    }
    // A load cancelled or outdated during the pause ends without asking for the high-quality
    // picture.
    try {
        Task<void> pause = sleepOn(self->m_clock, kFastStagePause);
        co_await std::move(pause);
    } catch (const CancellationError&) {
        co_return;
    }
    const bool cancelledAfterPause = co_await isCancelled();
    if (cancelledAfterPause || !current())
        co_return;
    Task<std::optional<QImage>> sharpening = self->fetch(identity, ThumbnailDeliveryMode::highQuality);
    std::optional<QImage> sharp = co_await std::move(sharpening);
    const bool cancelledAtEnd = co_await isCancelled();
    if (cancelledAtEnd || !current())
        co_return;
    // A failed sharp stage leaves the fast picture in place and reports nothing. Only when neither
    // stage delivered is the tile marked failed, and a picture kept from an earlier load is
    // removed with it.
    if (sharp)
        self->setImage(std::move(sharp), false);
    else if (!showsFallback)
        self->setImage(std::nullopt, true);
}

Task<std::optional<QImage>> ThumbnailLoader::fetch(ThumbnailView::LoadIdentity identity, ThumbnailDeliveryMode mode)
{
    QPointer<ThumbnailLoader> self = this;
    auto current = [self, identity] { return self && self->isCurrent(identity); };
    // Taken before the first suspension: afterwards the loader may be gone, and its members must
    // not be read directly.
    PhotoLibraryManager& manager = m_manager;
    // A grid resolves the asset through its window first and decodes from that; without a window
    // the decoded cache is asked by key.
    if (m_window) {
        Task<std::optional<ThumbnailAsset>> finding =
            m_window->thumbnailAsset(identity.assetId, identity.contentRevision, current);
        const std::optional<ThumbnailAsset> asset = co_await std::move(finding);
        const bool cancelled = co_await isCancelled();
        if (!asset || cancelled || !current())
            co_return std::nullopt;
        Task<std::optional<QImage>> decoding = manager.thumbnail(*asset, mode, ThumbnailView::kTargetSize);
        co_return co_await std::move(decoding);
    }
    const DecodedThumbnailCache::Key key{identity.assetId, ThumbnailView::kTargetSize, mode,
                                         manager.thumbnailContentRevision(identity.assetId)};
    Task<std::optional<QImage>> decoding = manager.decodedThumbnailCache().image(key);
    std::optional<QImage> image = co_await std::move(decoding);
    const bool cancelled = co_await isCancelled();
    // A revision that moved during decoding makes this picture outdated, so it is dropped.
    if (cancelled || manager.thumbnailContentRevision(identity.assetId) != key.contentRevision)
        co_return std::nullopt;
    co_return image;
}

std::optional<QImage> ThumbnailLoader::tileImage(qreal ratio)
{
    if (!m_image)
        return std::nullopt;
    // One prepared picture is kept at a time: moving from ratio 1 to 2 replaces it, and moving
    // back prepares it again.
    if (!hasTileImage(ratio))
        m_tileImage = ThumbnailView::tileImage(*m_image, ratio);
    return m_tileImage;
}

bool ThumbnailLoader::hasTileImage(qreal ratio) const
{
    return !m_tileImage.isNull() && m_tileImage.devicePixelRatio() == ratio;
}

void ThumbnailLoader::setImage(std::optional<QImage> image, bool failed)
{
    // Compared before the members are overwritten. Copies of a QImage share their cacheKey(), so
    // setting the same picture again with the same failed flag emits nothing. The has_value()
    // comparison comes first, so m_image is read only when it holds a picture.
    const bool moved = failed != m_failed || image.has_value() != m_image.has_value()
        || (image && image->cacheKey() != m_image->cacheKey());
    m_image = std::move(image);
    m_failed = failed;
    if (moved) {
        // Cleared before the signal, so a listener that asks for the tile picture does not get the
        // previous one.
        m_tileImage = QImage();
        emit changed();
    }
}

} // namespace lv
