/*
 * Resolves the assets around a grid's visible rows, has the service preheat their thumbnails and
 * answers tiles from that window first. Everything hangs on one shared State, so coroutines still
 * running can outlive the grid object. A new window is parked in the state; a single loop takes
 * it, fetches its assets, publishes them and hands the service the new and the previous list. A
 * tile not served by the published window costs a fetch of its own.
 */
#include "photolibrary/gridthumbnailassets.h"

#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/spawn.h"

#include <utility>

namespace lv {

struct GridThumbnailAssets::State {
    explicit State(PhotoLibraryService& service)
        : service(service)
    {
    }

    // The grid still wants this asset: active, not cancelled and current.
    bool wants(bool cancelled, const std::function<bool()>& isCurrent) const
    {
        return isActive && !cancelled && isCurrent();
    }

    PhotoLibraryService& service;
    QList<ThumbnailAsset> window;
    bool isActive = true;
    // Set for good by the destructor, whereas isActive may turn true again; the loop clears its
    // window for an inactive grid but stops outright for a released one.
    bool released = false;
    std::optional<TaskHandle<void>> preheatTask;
    std::optional<QList<AssetDescriptor>> pendingWindow;
};

GridThumbnailAssets::GridThumbnailAssets(PhotoLibraryService& service)
    : m_state(std::make_shared<State>(service))
{
}

GridThumbnailAssets::~GridThumbnailAssets()
{
    m_state->isActive = false;
    m_state->released = true;
    // With the slot empty, a loop suspended in the preheat update ends at its condition; one
    // suspended in the asset fetch stops at the released check.
    m_state->pendingWindow.reset();
    // The decodes still queued for a grid that went would hold up the shared pool for the pane
    // that replaces it. The service is still here; the update it returns runs on its own.
    if (const QList<ThumbnailAsset> window = std::exchange(m_state->window, {}); !window.isEmpty())
        spawn(detail::taskFactory(m_state->service.updateThumbnailPreheat({}, window)));
}

bool GridThumbnailAssets::isActive() const
{
    return m_state->isActive;
}

void GridThumbnailAssets::setActive(bool active)
{
    m_state->isActive = active;
}

QList<ThumbnailAsset> GridThumbnailAssets::window() const
{
    return m_state->window;
}

Task<void> GridThumbnailAssets::update(QList<AssetDescriptor> window)
{
    const TaskHandle<void> task = startPreheat(window.mid(0, kWindowLimit));
    co_await task.value();
}

TaskHandle<void> GridThumbnailAssets::startPreheat(QList<AssetDescriptor> descriptors)
{
    assertMainThread();
    // Filled before a loop is spawned, because a loop that finds the slot empty ends at once.
    m_state->pendingWindow = std::move(descriptors);
    if (!m_state->preheatTask)
        m_state->preheatTask = spawn([state = m_state] { return preheatLoop(state); });
    return *m_state->preheatTask;
}

Task<void> GridThumbnailAssets::preheatLoop(std::shared_ptr<State> state)
{
    while (state->pendingWindow) {
        // Emptied before the fetch suspends, so a window arriving meanwhile counts as new. If B
        // and then C arrive while A is being fetched, the next pass takes C and B is never
        // fetched.
        const QList<AssetDescriptor> descriptors = *std::exchange(state->pendingWindow, std::nullopt);
        QStringList ids;
        ids.reserve(descriptors.size());
        for (const AssetDescriptor& descriptor : descriptors)
            ids.append(descriptor.id);
        QList<ThumbnailAsset> assets = co_await state->service.thumbnailAssets(ids);
        if (state->released)
            co_return;
        // An inactive grid still goes through the update below with an empty list, which is how
        // its previous window gets dropped.
        if (!state->isActive)
            assets.clear();
        // The window names what is being preheated from the moment its caching may
        // start: a tile asking meanwhile finds its asset there.
        const QList<ThumbnailAsset> previous = std::exchange(state->window, assets);
        co_await state->service.updateThumbnailPreheat(assets, previous);
    }
    // Nothing suspends between the failed loop condition and this reset, so on the main thread a
    // new window is either taken by this loop or starts another.
    state->preheatTask.reset();
}

Task<std::optional<ThumbnailAsset>> GridThumbnailAssets::thumbnailAsset(const QString& localIdentifier,
                                                                        qint64 contentRevision,
                                                                        std::function<bool()> isCurrent)
{
    return thumbnailAssetIn(m_state, localIdentifier, contentRevision, std::move(isCurrent));
}

Task<std::optional<ThumbnailAsset>> GridThumbnailAssets::thumbnailAssetIn(std::shared_ptr<State> state, QString id,
                                                                          qint64 contentRevision,
                                                                          std::function<bool()> isCurrent)
{
    const bool cancelledBefore = co_await isCancelled();
    if (!state->wants(cancelledBefore, isCurrent))
        co_return std::nullopt;
    // Both id and revision must match; an entry with another revision is passed over and the asset
    // fetched afresh.
    for (const ThumbnailAsset& asset : std::as_const(state->window)) {
        if (asset.descriptor().id == id && asset.contentRevision() == contentRevision)
            co_return asset;
    }
    const QStringList ids{id};
    const QList<ThumbnailAsset> assets = co_await state->service.thumbnailAssets(ids);
    // Asked again because the tile may have moved on to another asset during the fetch.
    const bool cancelledAfter = co_await isCancelled();
    if (!state->wants(cancelledAfter, isCurrent))
        co_return std::nullopt;
    // Only the id is compared here: the fresh asset is given the revision the tile asked for.
    for (const ThumbnailAsset& asset : assets) {
        if (asset.descriptor().id == id)
            co_return asset.withContentRevision(contentRevision);
    }
    co_return std::nullopt;
}

} // namespace lv
