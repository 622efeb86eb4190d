#pragma once

#include "platform/async/blockingcall.h"

namespace lv {

enum class TaskPriority { high, medium, low, utility, background, userInitiated };

namespace detail {
void startOnSharedPool(TaskPriority priority, std::function<void()> job);

inline auto sharedPoolSubmitter(TaskPriority priority)
{
    return [priority](std::function<void()> job) { startOnSharedPool(priority, std::move(job)); };
}
} // namespace detail

// co_await detached(priority, fn): fn (blocking, synchronous) runs on the shared
// thread pool; the awaiting task resumes on the main thread with its result or exception.
template <class F>
Task<std::invoke_result_t<F&>> detached(TaskPriority priority, F fn)
{
    return detail::blockingCall(std::move(fn), detail::sharedPoolSubmitter(priority));
}

// As detached, but fn goes to the pool at once rather than when the task is first
// awaited: for work that a task starting on a later turn will await.
template <class F>
Task<std::invoke_result_t<F&>> detachedNow(TaskPriority priority, F fn)
{
    return detail::awaitBlocking(detail::submitBlocking(std::move(fn), detail::sharedPoolSubmitter(priority)));
}

} // namespace lv
