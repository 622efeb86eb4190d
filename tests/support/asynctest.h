#pragma once

#include "platform/async/roottask.h"

#include <functional>
#include <optional>

namespace lv::test {

namespace detail {
// Processes events (waiting for new ones) until done() holds.
void spinUntil(const std::function<bool()>& done);
} // namespace detail

// Runs the task as a root task of its own, spinning the event loop until it ends;
// returns its result or rethrows its exception.
template <class T>
T run(Task<T> task)
{
    auto outcome = std::make_shared<std::optional<lv::detail::Outcome<T>>>();
    lv::detail::runRoot(lv::detail::taskFactory(std::move(task)),
                        [outcome](lv::detail::Outcome<T> result) { *outcome = std::move(result); })
        .launch(std::make_shared<CancellationState>());
    detail::spinUntil([&] { return outcome->has_value(); });
    return (*outcome)->take();
}

// Processes posted events until none are left.
void settle();

} // namespace lv::test
