#pragma once

#include "platform/async/blockingcall.h"

namespace lv {

enum class TaskPriority { high, medium, low, utility, background, userInitiated };

namespace detail {
void startOnSharedPool(TaskPriority priority, std::function<void()> job);
}

// co_await detached(priority, fn): fn (blocking, synchronous) runs on the shared
// thread pool; the awaiting task resumes on the main thread with its result or exception.
template <class F>
Task<std::invoke_result_t<F&>> detached(TaskPriority priority, F fn)
{
    return detail::blockingCall(std::move(fn), [priority](std::function<void()> job) {
        detail::startOnSharedPool(priority, std::move(job));
    });
}

} // namespace lv
