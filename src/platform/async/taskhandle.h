#pragma once

#include "platform/async/task.h"
#include "platform/async/waiter.h"

#include <QList>

namespace lv {

namespace detail {

// What a spawned task shares with its handles: its cancellation and, once it ends, its outcome.
template <class T>
class SpawnState {
public:
    const std::shared_ptr<CancellationState>& cancellation() const { return m_cancellation; }
    bool isFinished() const { return m_outcome.isSet(); }

    void finish(Outcome<T> outcome)
    {
        m_outcome = std::move(outcome);
        for (const auto& waiter : std::exchange(m_waiters, {}))
            waiter->complete(handOut());
    }

    void addWaiter(std::shared_ptr<Waiter<T>> waiter) { m_waiters.append(std::move(waiter)); }

    // Every awaiter gets a copy of the outcome; a move-only result goes to one awaiter only.
    Outcome<T> handOut()
    {
        if constexpr (std::is_void_v<T> || std::is_copy_constructible_v<T>) {
            return m_outcome;
        } else {
            if (std::exchange(m_handedOut, true))
                qFatal("The move-only result of a spawned task was awaited more than once");
            return std::move(m_outcome);
        }
    }

private:
    std::shared_ptr<CancellationState> m_cancellation = std::make_shared<CancellationState>();
    Outcome<T> m_outcome;
    bool m_handedOut = false;
    QList<std::shared_ptr<Waiter<T>>> m_waiters;
};

template <class T>
Task<T> awaitSpawned(std::shared_ptr<SpawnState<T>> state)
{
    if (state->isFinished())
        co_return state->handOut().take();
    auto waiter = std::make_shared<Waiter<T>>();
    state->addWaiter(waiter);
    co_return co_await waiter->wait(false);
}

} // namespace detail

// A shared handle of a spawned task. Dropping every handle does not cancel the task.
// Main thread only.
template <class T = void>
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::SpawnState<T>> state)
        : m_state(std::move(state))
    {
    }

    bool isValid() const { return bool(m_state); }
    void cancel() const { m_state->cancellation()->cancel(); }
    bool isCancelled() const { return m_state->cancellation()->isCancelled(); }
    bool isFinished() const { return m_state->isFinished(); }

    // The task's result or exception; any number of tasks may await it (a move-only
    // result only one). Waiting here does not end when the awaiting task is cancelled.
    Task<T> value() const { return detail::awaitSpawned(m_state); }

    friend bool operator==(const TaskHandle&, const TaskHandle&) = default;

private:
    std::shared_ptr<detail::SpawnState<T>> m_state;
};

} // namespace lv
