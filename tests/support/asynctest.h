#pragma once

#include "platform/async/roottask.h"

#include <QDeadlineTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace lv::test {

// How long run() waits by default: far beyond what any test needs, so that a wait
// nobody ends (a cancellation that does not arrive) fails the test instead of
// hanging the binary. Sanitizer builds on a loaded machine run several times slower.
inline constexpr std::chrono::milliseconds defaultRunDeadline{120'000};

// Processes posted events until none are left; fails the test and throws when new
// ones still come at the default deadline.
void settle();
// The services' reads and evaluations still in flight end before the services go.
// Settling can start pool work again (a decode let in as another one ends), so it
// repeats until the pool stays idle.
void settleServices();

namespace detail {
// How long the wake of one turn waits, given the time left; tests shorten it to
// stand for a wake that fires early.
using WakeInterval = std::function<std::chrono::milliseconds(std::chrono::milliseconds remaining)>;

// Processes events (waiting for new ones) until done() holds or the deadline passes;
// returns done().
bool spinUntil(const std::function<bool()>& done, QDeadlineTimer deadline, const WakeInterval& wakeAfter = {});
// Fails the current test for a task still running at its deadline, and throws to leave it.
[[noreturn]] void failPastDeadline(std::chrono::milliseconds deadline);
} // namespace detail

// Runs the task as a root task of its own, spinning the event loop until it ends;
// returns its result or rethrows its exception. A task still running at the deadline
// is cancelled and given the posted work to end, and the test fails.
template <class T>
T run(Task<T> task, std::chrono::milliseconds deadline = defaultRunDeadline)
{
    auto outcome = std::make_shared<std::optional<lv::detail::Outcome<T>>>();
    auto cancellation = std::make_shared<CancellationState>();
    lv::detail::runRoot(lv::detail::taskFactory(std::move(task)),
                        [outcome](lv::detail::Outcome<T> result) { *outcome = std::move(result); })
        .launch(cancellation);
    if (!detail::spinUntil([&] { return outcome->has_value(); }, QDeadlineTimer(deadline))) {
        cancellation->cancel();
        settle();
        detail::failPastDeadline(deadline);
    }
    return (*outcome)->take();
}

} // namespace lv::test
