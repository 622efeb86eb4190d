#pragma once

#include "platform/async/cancellationstate.h"
#include "platform/async/mainthread.h"
#include "platform/async/outcome.h"

#include <concepts>
#include <coroutine>
#include <memory>
#include <utility>

namespace lv {

template <class T>
class Task;

namespace detail {

// What every coroutine of this layer carries: the cancellation of its root task,
// handed down to each task it awaits.
struct PromiseBase {
    std::shared_ptr<CancellationState> cancellation;
};

template <class P>
concept LayerPromise = std::derived_from<P, PromiseBase>;

// co_await currentCancellation() yields the awaiting task's cancellation state without suspending.
struct CurrentCancellationAwaiter {
    std::shared_ptr<CancellationState> state;

    bool await_ready() const noexcept { return false; }
    template <LayerPromise P>
    bool await_suspend(std::coroutine_handle<P> handle) noexcept
    {
        state = handle.promise().cancellation;
        return false;
    }
    std::shared_ptr<CancellationState> await_resume() noexcept { return std::move(state); }
};

inline CurrentCancellationAwaiter currentCancellation()
{
    return {};
}

template <class T>
class TaskPromiseStorage : public PromiseBase {
public:
    void return_value(T value) { outcome.setValue(std::move(value)); }
    Outcome<T> outcome;
};

template <>
class TaskPromiseStorage<void> : public PromiseBase {
public:
    void return_void() { outcome.setValue(); }
    Outcome<void> outcome;
};

template <class T>
class TaskPromise : public TaskPromiseStorage<T> {
public:
    // Whichever of the awaiter and the finishing task comes second continues the
    // awaiter, so a task that finishes without suspending returns to its awaiter
    // without a nested resumption and chains of such tasks keep the stack flat
    // in every build type.
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<TaskPromise> handle) noexcept
        {
            auto& promise = handle.promise();
            if (std::exchange(promise.handoff, true)) {
                const auto next = promise.continuation;
                next.resume();
            }
        }
        void await_resume() const noexcept {}
    };

    Task<T> get_return_object() noexcept;
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { this->outcome.setError(std::current_exception()); }

    std::coroutine_handle<> continuation;
    bool handoff = false;
};

} // namespace detail

// The return type of an asynchronous function. Lazy: the body starts when the task
// is awaited, runs on the main thread and shares the awaiting task's cancellation.
// Each task is awaited once.
//
// g++ 12 destroys a lambda or brace-initialised aggregate that is created inside a
// co_await expression twice (its by-value captures or members are released twice).
// Create such arguments before the co_await:
//     auto read = queue.run([path] { return readFile(path); });
//     const auto bytes = co_await std::move(read);
template <class T = void>
class [[nodiscard]] Task {
public:
    using value_type = T;
    using promise_type = detail::TaskPromise<T>;

    Task() = default;
    Task(Task&& other) noexcept
        : m_handle(std::exchange(other.m_handle, {}))
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool isValid() const { return bool(m_handle); }

    auto operator co_await() & noexcept { return Awaiter{m_handle}; }
    auto operator co_await() && noexcept { return Awaiter{m_handle}; }

private:
    friend promise_type;

    struct Awaiter {
        std::coroutine_handle<promise_type> child;

        bool await_ready() const noexcept { return false; }
        template <detail::LayerPromise P>
        bool await_suspend(std::coroutine_handle<P> parent) noexcept
        {
            Q_ASSERT(child && !child.promise().continuation);
            Q_ASSERT(isMainThread());
            auto& promise = child.promise();
            promise.cancellation = parent.promise().cancellation;
            promise.continuation = parent;
            child.resume();
            return !std::exchange(promise.handoff, true);
        }
        T await_resume() { return child.promise().outcome.take(); }
    };

    explicit Task(std::coroutine_handle<promise_type> handle)
        : m_handle(handle)
    {
    }
    void reset()
    {
        if (m_handle)
            std::exchange(m_handle, {}).destroy();
    }

    std::coroutine_handle<promise_type> m_handle;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}
} // namespace detail

} // namespace lv
