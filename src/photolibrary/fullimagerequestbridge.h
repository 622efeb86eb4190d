#pragma once

#include "platform/async/continuation.h"
#include "platform/core/error.h"
#include "platform/photos/imagemanager.h"

#include <QImage>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace lv {

// One full-size image request of the library's image manager as a single
// awaitable result, cancellable from either side. Safe from any thread; use
// through a shared pointer.
class FullImageRequestBridge : public std::enable_shared_from_this<FullImageRequestBridge> {
public:
    using RequestId = ImageManager::RequestId;
    using Outcome = std::variant<QImage, std::shared_ptr<const Error>>;
    using Finish = std::function<void(std::optional<Outcome>)>;

    static std::shared_ptr<FullImageRequestBridge> make(std::function<void(RequestId)> cancelRequest);

    // `start` starts the library request with the bridge's delivery function and
    // returns its id. Gives the delivered image, throws the delivered error, or
    // CancellationError when the request or the calling task was cancelled.
    Task<QImage> request(std::function<RequestId(Finish)> start);
    // Only the first outcome counts; an absent outcome is ignored.
    void finish(std::optional<Outcome> outcome);
    void cancel();

    // One callback of the image manager: a cancellation, an error, nothing for a
    // degraded preview, the image, or else the fallback error.
    static std::optional<Outcome> fullImageResult(const QImage& image,
                                                  const std::optional<ImageManager::ResultInfo>& info,
                                                  const Error& fallback);

private:
    explicit FullImageRequestBridge(std::function<void(RequestId)> cancelRequest);
    // Returns false when the request is over already.
    bool install(Continuation<QImage> continuation);
    void recordRequestId(RequestId id);

    struct State {
        std::optional<Continuation<QImage>> continuation;
        std::optional<RequestId> requestId;
        bool isTerminal = false;
        bool wasCancelled = false;
        bool didCancelRequest = false;
    };

    std::mutex m_mutex;
    State m_state;
    const std::function<void(RequestId)> m_cancelRequest;
};

} // namespace lv
