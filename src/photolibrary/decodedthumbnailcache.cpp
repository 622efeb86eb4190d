/*
 * Serves thumbnails from storage, from a decode already running for the same key, or from a newly
 * spawned one. `imageIn` registers the decode and waits for it; `decodeTask` stores the result and
 * removes the registration. Cancelled callers go through `releaseWaiter`, which stops the decode
 * once nobody is left. An entry id and a generation number tell a decode whether it still belongs
 * to the current state when it finishes.
 */
#include "photolibrary/decodedthumbnailcache.h"

#include "platform/async/cancellation.h"
#include "platform/async/spawn.h"

#include <QHash>

namespace lv {

namespace {

struct InFlight {
    TaskHandle<std::optional<QImage>> task;
    qint64 entryId = 0;
    qint64 waiterCount = 1;
};

// A zero of either sign hashes as zero.
double hashable(double length)
{
    // Keys with -0.0 and 0.0 compare equal, and equal keys must have equal hashes.
    return length == 0 ? 0.0 : length;
}

} // namespace

struct DecodedThumbnailCache::State {
    State(qint64 costLimit, qint64 countLimit, Decoder decode)
        : decode(std::move(decode))
        , storage(costLimit, countLimit)
    {
    }

    bool ownsEntry(const Key& key, qint64 entryId) const
    {
        const auto found = inFlight.constFind(key);
        return found != inFlight.constEnd() && found->entryId == entryId;
    }

    const Decoder decode;
    // This cache has its own lock, which lets lookups come from other threads. `inFlight` and the
    // counters have none and belong to the main thread.
    mutable CostLimitedCache<Key, QImage> storage;
    QHash<Key, InFlight> inFlight;
    qint64 nextEntryId = 0;
    qint64 generation = 0;
};

DecodedThumbnailCache::Key DecodedThumbnailCache::Key::withDeliveryMode(ThumbnailDeliveryMode mode) const
{
    Key key = *this;
    key.deliveryMode = mode;
    return key;
}

size_t qHash(const DecodedThumbnailCache::Key& key, size_t seed)
{
    return qHashMulti(seed, key.assetId, hashable(key.quantizedSize.width()), hashable(key.quantizedSize.height()),
                      toRawValue(key.deliveryMode), key.contentRevision);
}

DecodedThumbnailCache::DecodedThumbnailCache(qint64 costLimit, qint64 countLimit, Decoder decode)
    : m_state(std::make_shared<State>(costLimit, countLimit, std::move(decode)))
{
}

Task<std::optional<QImage>> DecodedThumbnailCache::image(const Key& key, Decoder decoder)
{
    assertMainThread();
    return imageIn(m_state, key, std::move(decoder));
}

Task<std::optional<QImage>> DecodedThumbnailCache::imageIn(std::shared_ptr<State> state, Key key, Decoder decoder)
{
    // A high-quality image that is already stored answers a fast request. One still being decoded
    // doesn't, since its key differs.
    if (key.deliveryMode == ThumbnailDeliveryMode::fast) {
        if (auto better = state->storage.object(key.withDeliveryMode(ThumbnailDeliveryMode::highQuality)))
            co_return better;
    }
    if (auto stored = state->storage.object(key))
        co_return stored;
    TaskHandle<std::optional<QImage>> task;
    qint64 entryId = 0;
    if (const auto found = state->inFlight.find(key); found != state->inFlight.end()) {
        // The caller joins the running decode, and a decoder it passed along is not used.
        ++found->waiterCount;
        task = found->task;
        entryId = found->entryId;
    } else {
        entryId = ++state->nextEntryId;
        const std::weak_ptr<State> weak = state;
        const qint64 generation = state->generation;
        Decoder chosen = decoder ? std::move(decoder) : state->decode;
        task = spawn([weak, key, chosen, generation, entryId] {
            return decodeTask(weak, key, chosen, generation, entryId);
        });
        // There is no co_await between the lookup and this insert, so a second request can't slip
        // in and start the same decode.
        state->inFlight.insert(key, {task, entryId, 1});
    }
    const std::weak_ptr<State> weak = state;
    auto onCancel = [weak, key, entryId] {
        // The handler may run on another thread, while the waiter count may be touched on the main
        // thread alone.
        postToMainThread([weak, key, entryId] {
            if (const auto state = weak.lock())
                releaseWaiter(*state, key, entryId);
        });
    };
    auto waiting = withCancellationHandler(task.value(), onCancel);
    co_return co_await std::move(waiting);
}

Task<std::optional<QImage>> DecodedThumbnailCache::decodeTask(std::weak_ptr<State> weak, Key key, Decoder decoder,
                                                              qint64 generation, qint64 entryId)
{
    if (weak.expired())
        co_return std::nullopt;
    std::optional<QImage> image = co_await decoder(key);
    const auto state = weak.lock();
    if (!state)
        co_return image;
    // Asked before the checks below, so that nothing suspends between checking the entry and
    // storing the image.
    const bool cancelled = co_await isCancelled();
    if (state->generation == generation && !cancelled && state->ownsEntry(key, entryId)) {
        const Key better = key.withDeliveryMode(ThumbnailDeliveryMode::highQuality);
        // A high-quality decode may have finished while this fast one ran. Its image is returned
        // and the fast one is not stored.
        if (key.deliveryMode == ThumbnailDeliveryMode::fast && state->storage.contains(better)) {
            image = state->storage.object(better);
        } else if (image && !image->isNull()) {
            // The cost is the size of the pixel data: 400 by 300 pixels at 4 bytes each count as
            // 480,000. Absent and null images are not stored, so a later request tries again.
            state->storage.insert(key, *image, qint64(image->bytesPerLine()) * image->height());
            // The fast image is no longer needed, as lookups for it prefer the high-quality one.
            if (key.deliveryMode == ThumbnailDeliveryMode::highQuality)
                state->storage.remove(key.withDeliveryMode(ThumbnailDeliveryMode::fast));
        }
    }
    if (state->ownsEntry(key, entryId))
        state->inFlight.remove(key);
    co_return image;
}

void DecodedThumbnailCache::releaseWaiter(State& state, const Key& key, qint64 entryId)
{
    const auto found = state.inFlight.find(key);
    // The release was posted and can arrive late, when the decode has finished or a newer one has
    // taken the key. The id keeps it from lowering the newer one's count.
    if (found == state.inFlight.end() || found->entryId != entryId)
        return;
    // With three waiters, two cancellations bring the count to 1, and the third cancels the
    // decode. Removing the entry makes the next request start afresh.
    if (found->waiterCount > 1) {
        --found->waiterCount;
        return;
    }
    found->task.cancel();
    state.inFlight.erase(found);
}

void DecodedThumbnailCache::removeAll()
{
    assertMainThread();
    m_state->storage.clear();
    for (const InFlight& entry : std::exchange(m_state->inFlight, {}))
        entry.task.cancel();
    // Decodes from before this point fail the generation check in `decodeTask` and store nothing.
    ++m_state->generation;
}

std::optional<QImage> DecodedThumbnailCache::cachedImage(const QString& assetId, QSizeF size,
                                                         qint64 contentRevision) const
{
    const Key key{assetId, size, ThumbnailDeliveryMode::highQuality, contentRevision};
    if (auto image = m_state->storage.object(key))
        return image;
    return m_state->storage.object(key.withDeliveryMode(ThumbnailDeliveryMode::fast));
}

std::optional<QImage> DecodedThumbnailCache::storedImage(const Key& key) const
{
    return m_state->storage.object(key);
}

qint64 DecodedThumbnailCache::storedCount() const
{
    return m_state->storage.count();
}

qint64 DecodedThumbnailCache::storedCost() const
{
    return m_state->storage.totalCost();
}

} // namespace lv
