#pragma once

#include "platform/async/task.h"
#include "platform/core/error.h"

#include <QScopeGuard>

#include <functional>

namespace lv {

namespace detail {
struct CancellationCheckAwaiter {
    bool throwing;
    bool cancelled = false;

    bool await_ready() const noexcept { return false; }
    template <LayerPromise P>
    bool await_suspend(std::coroutine_handle<P> handle) noexcept
    {
        const auto& state = handle.promise().cancellation;
        cancelled = state && state->isCancelled();
        return false;
    }
    bool await_resume() const
    {
        if (throwing && cancelled)
            throw CancellationError();
        return cancelled;
    }
};
} // namespace detail

// co_await checkCancellation() throws CancellationError when the current task is cancelled.
inline detail::CancellationCheckAwaiter checkCancellation()
{
    return {true};
}

// co_await isCancelled() tells whether the current task is cancelled.
inline detail::CancellationCheckAwaiter isCancelled()
{
    return {false};
}

// Runs body; onCancel runs (on the main thread, inside cancel()) if the task is
// cancelled while body runs, or at once when it already is.
template <class T>
Task<T> withCancellationHandler(Task<T> body, std::function<void()> onCancel)
{
    const auto cancellation = co_await detail::currentCancellation();
    const auto id = cancellation->addHandler(onCancel);
    if (id == 0)
        onCancel();
    const auto removeHandler = qScopeGuard([&] { cancellation->removeHandler(id); });
    co_return co_await std::move(body);
}

} // namespace lv
