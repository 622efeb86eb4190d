#pragma once

#include "platform/async/mainthread.h"
#include "platform/async/task.h"

#include <exception>
#include <type_traits>

namespace lv::detail {

// The coroutine at the bottom of an unstructured task: it owns the cancellation
// state, awaits the task and hands the outcome to a sink. It frees itself at the end.
class RootTask {
public:
    struct promise_type : PromiseBase {
        RootTask get_return_object() noexcept
        {
            return RootTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };

    RootTask(RootTask&& other) noexcept
        : m_handle(std::exchange(other.m_handle, {}))
    {
    }
    RootTask& operator=(RootTask&&) = delete;
    ~RootTask()
    {
        if (m_handle)
            m_handle.destroy();
    }

    // Starts on a later turn of the main event loop, never inside this call.
    void launch(std::shared_ptr<CancellationState> cancellation) &&
    {
        auto handle = std::exchange(m_handle, {});
        handle.promise().cancellation = std::move(cancellation);
        postToMainThread([handle] { handle.resume(); });
    }

private:
    explicit RootTask(std::coroutine_handle<promise_type> handle)
        : m_handle(handle)
    {
    }

    std::coroutine_handle<promise_type> m_handle;
};

// makeTask is kept in the root's frame for the whole run, so a lambda coroutine's
// captures outlive the task it made.
template <class F, class Sink>
RootTask runRoot(F makeTask, Sink sink)
{
    using T = typename std::invoke_result_t<F&>::value_type;
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await makeTask();
            outcome.setValue();
        } else {
            outcome.setValue(co_await makeTask());
        }
    } catch (...) {
        outcome.setError(std::current_exception());
    }
    sink(std::move(outcome));
}

// Wraps a task so that it can be passed where a task factory is expected.
template <class T>
auto taskFactory(Task<T> task)
{
    return [task = std::move(task)]() mutable { return std::move(task); };
}

} // namespace lv::detail
