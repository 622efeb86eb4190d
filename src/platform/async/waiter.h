#pragma once

#include "platform/async/mainthread.h"
#include "platform/async/task.h"
#include "platform/core/error.h"

#include <functional>
#include <mutex>

namespace lv::detail {

// One suspended task waiting for one outcome. Completing it (from any thread)
// posts the task's resumption to the main thread; only the first completion counts.
// A cancellable wait is completed with CancellationError as soon as its task is cancelled.
template <class T>
class Waiter : public std::enable_shared_from_this<Waiter<T>> {
public:
    // Returns false when the waiter was already completed.
    bool complete(Outcome<T> outcome)
    {
        std::unique_lock lock(m_mutex);
        if (m_completed)
            return false;
        m_completed = true;
        m_outcome = std::move(outcome);
        const bool suspended = bool(m_handle);
        lock.unlock();
        if (suspended)
            postToMainThread([self = this->shared_from_this()] { self->m_handle.resume(); });
        return true;
    }

    template <class... Args>
    bool resume(Args&&... args)
    {
        Outcome<T> outcome;
        outcome.setValue(std::forward<Args>(args)...);
        return complete(std::move(outcome));
    }

    bool resumeThrowing(std::exception_ptr error)
    {
        Outcome<T> outcome;
        outcome.setError(std::move(error));
        return complete(std::move(outcome));
    }

    bool isCompleted() const
    {
        std::lock_guard lock(m_mutex);
        return m_completed;
    }

    // Runs on the main thread when cancellation ends the wait, so the owner can drop the waiter.
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

    auto wait(bool cancellable) { return Awaiter{this->shared_from_this(), cancellable}; }

private:
    struct Awaiter {
        std::shared_ptr<Waiter> waiter;
        bool cancellable;

        bool await_ready() const noexcept { return false; }
        template <LayerPromise P>
        bool await_suspend(std::coroutine_handle<P> handle)
        {
            return waiter->suspend(handle, cancellable ? handle.promise().cancellation : nullptr);
        }
        T await_resume() { return waiter->finish(); }
    };

    bool suspend(std::coroutine_handle<> handle, std::shared_ptr<CancellationState> cancellation)
    {
        if (cancellation) {
            m_cancellation = std::move(cancellation);
            m_handlerId = m_cancellation->addHandler([weak = this->weak_from_this()] {
                if (auto self = weak.lock())
                    self->cancelled();
            });
            if (m_handlerId == 0)
                cancelled();
        }
        std::lock_guard lock(m_mutex);
        if (m_completed)
            return false;
        m_handle = handle;
        return true;
    }

    void cancelled()
    {
        if (resumeThrowing(std::make_exception_ptr(CancellationError())) && m_onCancel)
            m_onCancel();
    }

    T finish()
    {
        if (m_handlerId)
            m_cancellation->removeHandler(m_handlerId);
        m_handlerId = 0;
        std::unique_lock lock(m_mutex);
        auto outcome = std::move(m_outcome);
        lock.unlock();
        return outcome.take();
    }

    mutable std::mutex m_mutex;
    bool m_completed = false;
    Outcome<T> m_outcome;
    std::coroutine_handle<> m_handle;
    std::shared_ptr<CancellationState> m_cancellation;
    CancellationState::HandlerId m_handlerId = 0;
    std::function<void()> m_onCancel;
};

} // namespace lv::detail
