/*
 * Serves thumbnail lookups, covers, images and preheating by splitting the work between an I/O
 * executor and the main loop. Each public method hands shared pointers and copied arguments to a
 * static coroutine or a posted closure, so work under way does not depend on the reader object
 * still being there. An image passes through three stages: a request posted to the main thread, a
 * wait on the shared request state, and a render on the executor. Preheat updates go through one
 * registration table under a mutex, and what that table returns is passed on to the backend.
 */
#include "photolibrary/productionthumbnailreader.h"

#include "persistence/files/destinationioexecuting.h"
#include "platform/async/cancellation.h"
#include "platform/async/continuation.h"

#include <QSet>

namespace lv {

namespace {

using Source = ThumbnailRequestState::Result;

// Runs fn on a later turn of the main loop, behind what was posted before it, and
// resumes the caller when it has run.
Task<void> onMainLoop(std::function<void()> fn)
{
    return withCheckedContinuation<void>(
        [fn = std::move(fn)](Continuation<void> continuation) {
            postToMainThread([fn, continuation] {
                fn();
                continuation.resume();
            });
        },
        QStringLiteral("updateCaching(start:stop:)"));
}

QStringList preheatKeys(const QList<ThumbnailAsset>& assets)
{
    QStringList keys;
    keys.reserve(assets.size());
    for (const ThumbnailAsset& asset : assets)
        keys.append(asset.preheatKey());
    return keys;
}

// Entries without a library asset are left out, as are those with a skipped key, so the result can
// be shorter than the input or empty.
QList<Asset> libraryAssets(const QList<ThumbnailAsset>& assets, const QSet<QString>& skippedKeys)
{
    QList<Asset> result;
    for (const ThumbnailAsset& asset : assets) {
        if (asset.libraryAsset() && !skippedKeys.contains(asset.preheatKey()))
            result.append(*asset.libraryAsset());
    }
    return result;
}

} // namespace

ProductionThumbnailReader::ProductionThumbnailReader(std::shared_ptr<DestinationIOExecuting> io,
                                                     std::shared_ptr<LibraryThumbnailBackend> backend)
    : m_io(std::move(io))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->backend = std::move(backend);
}

ProductionThumbnailReader::~ProductionThumbnailReader() = default;

Task<QList<ThumbnailAsset>> ProductionThumbnailReader::thumbnailAssets(const QStringList& localIdentifiers)
{
    return thumbnailAssetsIn(m_io, m_shared, localIdentifiers);
}

// Static, with every argument taken by value: the copies live in the coroutine frame, so nothing
// refers to the reader or to the caller's list while the coroutine is suspended.
Task<QList<ThumbnailAsset>> ProductionThumbnailReader::thumbnailAssetsIn(std::shared_ptr<DestinationIOExecuting> io,
                                                                         std::shared_ptr<Shared> shared,
                                                                         QStringList ids)
{
    // A caller that is already cancelled gets an empty list without a trip to the executor, so an
    // empty result does not prove that the ids are unknown.
    if (co_await isCancelled())
        co_return QList<ThumbnailAsset>();
    auto fetch = io->run([backend = shared->backend, ids] { return backend->thumbnailAssets(ids); });
    co_return co_await std::move(fetch);
}

Task<QList<ThumbnailAsset>> ProductionThumbnailReader::coverAssets(const PhotoFetchScope& scope, qint64 limit)
{
    return coverAssetsIn(m_io, m_shared, scope, limit);
}

Task<QList<ThumbnailAsset>> ProductionThumbnailReader::coverAssetsIn(std::shared_ptr<DestinationIOExecuting> io,
                                                                     std::shared_ptr<Shared> shared,
                                                                     PhotoFetchScope scope, qint64 limit)
{
    co_await checkCancellation();
    auto fetch = io->run([backend = shared->backend, scope, limit] { return backend->coverAssets(scope, limit); });
    QList<ThumbnailAsset> covers = co_await std::move(fetch);
    // Asked a second time because the caller may have been cancelled while the fetch was under
    // way.
    co_await checkCancellation();
    co_return covers;
}

Task<std::optional<QImage>> ProductionThumbnailReader::image(const ThumbnailAsset& asset, const ThumbnailSpec& spec)
{
    return imageIn(m_io, m_shared, asset, spec);
}

Task<std::optional<QImage>> ProductionThumbnailReader::imageIn(std::shared_ptr<DestinationIOExecuting> io,
                                                               std::shared_ptr<Shared> shared, ThumbnailAsset asset,
                                                               ThumbnailSpec spec)
{
    // Shared by the request, the waiting continuation and the cancellation handler, which may run
    // in different orders; the last of them to go releases it.
    const auto state = std::make_shared<ThumbnailRequestState>();
    const auto backend = shared->backend;
    // Requests and cancellations both run on the main thread, so a request is
    // either not made (cancelled first) or cancelled through its known id.
    auto request = [state, backend, asset, spec] {
        if (!state->isCancelled())
            state->setRequestId(backend->requestImage(asset, spec, state));
    };
    auto waiting = withCheckedContinuation<Source>(
        [state, request](Continuation<Source> continuation) {
            // The continuation is stored before the request is posted, so a result cannot come in
            // before there is something to resume.
            state->wait(std::move(continuation));
            postToMainThread(request);
        },
        QStringLiteral("image(for:spec:)"));
    auto onCancel = [state, backend] {
        // Without an id the posted request has not been made yet and will find the state cancelled
        // when its turn comes; with noRequest there is nothing at the backend to cancel.
        const auto id = state->cancel();
        if (id && *id != LibraryThumbnailBackend::noRequest)
            postToMainThread([backend, id = *id] { backend->cancelImageRequest(id); });
    };
    auto guarded = withCancellationHandler(std::move(waiting), onCancel);
    const Source source = co_await std::move(guarded);
    if (!source)
        co_return std::nullopt;
    // Cancellation can arrive after the source did, and then the render is not worth starting.
    if (co_await isCancelled())
        co_return std::nullopt;
    auto render = io->run([source = *source, size = spec.targetSize] { return source.render(size); });
    co_return co_await std::move(render);
}

Task<void> ProductionThumbnailReader::updateCaching(const QList<ThumbnailAsset>& start,
                                                    const QList<ThumbnailAsset>& stop)
{
    // Captures the shared state rather than this, so an update still queued when the reader is
    // destroyed has valid data to work on.
    return onMainLoop([shared = m_shared, start, stop] { shared->updateCaching(start, stop); });
}

// A key that is new and let go in the same update is sent neither stop nor
// start: a stop followed by a start would leave it cached with no registration.
void ProductionThumbnailReader::Shared::updateCaching(const QList<ThumbnailAsset>& start,
                                                      const QList<ThumbnailAsset>& stop)
{
    QList<ThumbnailAsset> started;
    QList<ThumbnailAsset> stopped;
    {
        std::lock_guard lock(registrationsMutex);
        QHash<QString, ThumbnailAsset> byKey;
        // When start holds the same key twice, the later asset replaces the earlier one.
        for (const ThumbnailAsset& asset : start)
            byKey.insert(asset.preheatKey(), asset);
        started = registrations.registerKeys(preheatKeys(start), byKey);
        stopped = registrations.unregisterKeys(preheatKeys(stop));
    }
    const QStringList startedKeys = preheatKeys(started);
    const QStringList stoppedKeys = preheatKeys(stopped);
    // With started keys A and B and stopped keys B and C, transient is B alone: the backend is
    // told to stop C and to start A.
    QSet<QString> transient(startedKeys.begin(), startedKeys.end());
    transient.intersect(QSet<QString>(stoppedKeys.begin(), stoppedKeys.end()));
    // The backend is called after the lock is released, stops before starts, and it is not called
    // at all for an empty list.
    if (const QList<Asset> assets = libraryAssets(stopped, transient); !assets.isEmpty())
        backend->stopCaching(assets);
    if (const QList<Asset> assets = libraryAssets(started, transient); !assets.isEmpty())
        backend->startCaching(assets);
}

} // namespace lv
