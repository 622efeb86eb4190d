/*
 * Settles one request from several sides under a mutex. resume and cancel take the continuation
 * out while holding the lock, so the later of them finds none. wait has to come before the result,
 * because resume keeps no result for a later wait.
 */
#include "photolibrary/thumbnailrequeststate.h"

namespace lv {

void ThumbnailRequestState::wait(Continuation<Result> continuation)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancelled) {
            m_continuation = std::move(continuation);
            return;
        }
    }
    continuation.resume(std::nullopt);
}

void ThumbnailRequestState::resume(Result source)
{
    // Held outside the locked block so that it is resumed after the unlock; code it runs may then
    // call back into this object without a deadlock.
    std::optional<Continuation<Result>> continuation;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        continuation = std::exchange(m_continuation, std::nullopt);
    }
    if (continuation)
        continuation->resume(std::move(source));
}

std::optional<ThumbnailRequestState::RequestId> ThumbnailRequestState::cancel()
{
    std::optional<Continuation<Result>> continuation;
    std::optional<RequestId> id;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_finished = true;
        continuation = std::exchange(m_continuation, std::nullopt);
        id = m_id;
    }
    if (continuation)
        continuation->resume(std::nullopt);
    return id;
}

void ThumbnailRequestState::setRequestId(RequestId id)
{
    std::lock_guard lock(m_mutex);
    m_id = id;
}

bool ThumbnailRequestState::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

} // namespace lv
