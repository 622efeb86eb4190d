#include "ui/design/clocksleep.h"

#include "persistence/autoexport/autosyncclock.h"
#include "platform/async/cancellation.h"
#include "platform/async/continuation.h"
#include "platform/core/error.h"

#include <memory>
#include <optional>

namespace lv {

namespace {

// The timer and the cancellation race; whichever comes first resumes the wait.
struct PendingSleep {
    std::optional<Continuation<void>> resume;
    std::shared_ptr<AutoSyncCancellable> timer;
    bool cancelledEarly = false;

    static void finish(const std::shared_ptr<PendingSleep>& pending, bool cancelled)
    {
        if (!pending->resume) {
            pending->cancelledEarly = cancelled;
            return;
        }
        const Continuation<void> resume = *std::exchange(pending->resume, std::nullopt);
        if (!cancelled) {
            resume.resume();
            return;
        }
        if (const std::shared_ptr<AutoSyncCancellable> timer = std::exchange(pending->timer, nullptr))
            timer->cancel();
        resume.resumeThrowing(CancellationError());
    }
};

} // namespace

Task<void> sleepOn(AutoSyncClock& clock, double seconds)
{
    const auto pending = std::make_shared<PendingSleep>();
    Task<void> waiting = withCheckedContinuation<void>(
        [&clock, seconds, pending](Continuation<void> resume) {
            if (pending->cancelledEarly) {
                resume.resumeThrowing(CancellationError());
                return;
            }
            pending->resume = resume;
            // Weak: the timer's action must not keep the wait, which holds the timer, alive.
            pending->timer = clock.schedule(seconds, [weak = std::weak_ptr<PendingSleep>(pending)] {
                if (const std::shared_ptr<PendingSleep> locked = weak.lock())
                    PendingSleep::finish(locked, false);
            });
        },
        QStringLiteral("sleepOn"));
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto guarded = withCancellationHandler(std::move(waiting), [pending] { PendingSleep::finish(pending, true); });
    co_await std::move(guarded);
}

} // namespace lv
