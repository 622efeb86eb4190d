#pragma once

#include "photolibrary/thumbnailimagesource.h"
#include "platform/async/continuation.h"

#include <mutex>
#include <optional>

namespace lv {

// One thumbnail request shared by the waiting call, the library's result handler
// and the cancellation; whichever comes first resumes the call, exactly once.
class ThumbnailRequestState {
public:
    using Result = std::optional<ThumbnailImageSource>;
    using RequestId = qint32;

    // Stores the continuation, or resumes it at once with no source when the
    // request was cancelled already.
    void wait(Continuation<Result> continuation);
    // Delivers the first result; later ones are dropped.
    void resume(Result source);
    // Ends the wait with no source; returns the request id when one is known.
    std::optional<RequestId> cancel();
    // Records the library's request id.
    void setRequestId(RequestId id);
    bool isCancelled() const;

private:
    mutable std::mutex m_mutex;
    std::optional<Continuation<Result>> m_continuation;
    std::optional<RequestId> m_id;
    bool m_cancelled = false;
    bool m_finished = false;
};

} // namespace lv
