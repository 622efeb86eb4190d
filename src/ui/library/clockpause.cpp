#include "ui/library/clockpause.h"

#include "persistence/autosyncclock.h"
#include "platform/async/cancellation.h"
#include "platform/async/continuation.h"

#include <memory>
#include <optional>

namespace lv {

namespace {

// Whichever of the wake and the cancellation comes first resumes the pause.
struct PendingPause {
    std::optional<Continuation<void>> continuation;
    std::shared_ptr<AutoSyncCancellable> wake;

    std::optional<Continuation<void>> take() { return std::exchange(continuation, std::nullopt); }
};

} // namespace

Task<void> pauseOn(AutoSyncClock& clock, double seconds)
{
    co_await checkCancellation();
    auto pending = std::make_shared<PendingPause>();
    auto suspension = withCheckedContinuation<void>(
        [&clock, seconds, pending](Continuation<void> continuation) {
            pending->continuation = continuation;
            pending->wake = clock.schedule(seconds, [pending] {
                if (std::optional<Continuation<void>> resumed = pending->take())
                    resumed->resume();
            });
        },
        QStringLiteral("pauseOn()"));
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto guarded = withCancellationHandler(std::move(suspension), [pending] {
        if (pending->wake)
            pending->wake->cancel();
        if (std::optional<Continuation<void>> resumed = pending->take())
            resumed->resumeThrowing(CancellationError());
    });
    co_await std::move(guarded);
}

} // namespace lv
