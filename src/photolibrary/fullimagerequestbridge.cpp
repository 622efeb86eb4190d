/*
 * Connects a callback-based image request to one awaiting task. `request` installs a continuation,
 * starts the library request and records its id; `finish` or `cancel`, whichever comes first,
 * marks the state terminal and takes the continuation out, so it is resumed at most once. State
 * changes happen under the mutex, but continuations and the cancel function are called after it is
 * released, as they may run code that enters the bridge again.
 */
#include "photolibrary/fullimagerequestbridge.h"

#include "platform/async/cancellation.h"

namespace lv {

std::shared_ptr<FullImageRequestBridge> FullImageRequestBridge::make(std::function<void(RequestId)> cancelRequest)
{
    return std::shared_ptr<FullImageRequestBridge>(new FullImageRequestBridge(std::move(cancelRequest)));
}

FullImageRequestBridge::FullImageRequestBridge(std::function<void(RequestId)> cancelRequest)
    : m_cancelRequest(std::move(cancelRequest))
{
}

Task<QImage> FullImageRequestBridge::request(std::function<RequestId(Finish)> start)
{
    const auto self = shared_from_this();
    auto waiting = withCheckedContinuation<QImage>(
        [self, start = std::move(start)](Continuation<QImage> continuation) {
            // The bridge may have been cancelled before the continuation existed; then the library
            // request isn't started at all.
            if (!self->install(continuation)) {
                continuation.resumeThrowing(CancellationError());
                return;
            }
            const std::weak_ptr<FullImageRequestBridge> weak = self;
            // The lock is not held here, because the library may deliver before `start` returns.
            // The weak pointer keeps the delivery function from holding the bridge alive.
            self->recordRequestId(start([weak](std::optional<Outcome> outcome) {
                if (const auto bridge = weak.lock())
                    bridge->finish(std::move(outcome));
            }));
        },
        QStringLiteral("request(start:)"));
    auto guarded = withCancellationHandler(std::move(waiting), [self] { self->cancel(); });
    return guarded;
}

bool FullImageRequestBridge::install(Continuation<QImage> continuation)
{
    std::lock_guard lock(m_mutex);
    if (m_state.isTerminal)
        return false;
    m_state.continuation = std::move(continuation);
    return true;
}

void FullImageRequestBridge::recordRequestId(RequestId id)
{
    bool cancelNow = false;
    {
        std::lock_guard lock(m_mutex);
        m_state.requestId = id;
        // A cancellation between starting the request and learning its id could not reach the
        // library, so it is made up for here. `wasCancelled` is tested instead of `isTerminal`,
        // because an image delivered before `start` returned also ends the state and needs no
        // cancelling.
        cancelNow = m_state.wasCancelled && !m_state.didCancelRequest;
        if (cancelNow)
            m_state.didCancelRequest = true;
    }
    if (cancelNow)
        m_cancelRequest(id);
}

void FullImageRequestBridge::finish(std::optional<Outcome> outcome)
{
    // A degraded preview arrives as an absent outcome, and the task goes on waiting for the final
    // image.
    if (!outcome)
        return;
    std::optional<Continuation<QImage>> continuation;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.isTerminal)
            return;
        m_state.isTerminal = true;
        continuation = std::exchange(m_state.continuation, std::nullopt);
    }
    if (!continuation)
        return;
    if (const auto* image = std::get_if<QImage>(&*outcome))
        continuation->resume(*image);
    else
        continuation->resumeThrowing(*std::get<std::shared_ptr<const Error>>(*outcome));
}

void FullImageRequestBridge::cancel()
{
    std::optional<Continuation<QImage>> continuation;
    std::optional<RequestId> cancelId;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.isTerminal)
            return;
        m_state.isTerminal = true;
        m_state.wasCancelled = true;
        continuation = std::exchange(m_state.continuation, std::nullopt);
        // Without an id yet, `didCancelRequest` stays false and `recordRequestId` cancels later.
        if (m_state.requestId && !m_state.didCancelRequest) {
            m_state.didCancelRequest = true;
            cancelId = m_state.requestId;
        }
    }
    if (continuation)
        continuation->resumeThrowing(CancellationError());
    if (cancelId)
        m_cancelRequest(*cancelId);
}

std::optional<FullImageRequestBridge::Outcome>
FullImageRequestBridge::fullImageResult(const QImage& image, const std::optional<ImageManager::ResultInfo>& info,
                                        const Error& fallback)
{
    if (info) {
        // Cancellation and errors are checked before the degraded flag, since a callback carrying
        // both would otherwise be ignored and leave the task waiting.
        if (info->isCancelled)
            return Outcome(CancellationError().clone());
        if (info->error)
            return Outcome(info->error);
        if (info->isDegraded)
            return std::nullopt;
    }
    if (!image.isNull())
        return Outcome(image);
    return Outcome(fallback.clone());
}

} // namespace lv
