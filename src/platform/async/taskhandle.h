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
    const Outcome<T>& outcome() const { return m_outcome; }

    void finish(Outcome<T> outcome)
    {
        m_outcome = std::move(outcome);
        for (const auto& waiter : std::exchange(m_waiters, {}))
            waiter->complete(m_outcome);
    }

    void addWaiter(std::shared_ptr<Waiter<T>> waiter) { m_waiters.append(std::move(waiter)); }

private:
    std::shared_ptr<CancellationState> m_cancellation = std::make_shared<CancellationState>();
    Outcome<T> m_outcome;
    QList<std::shared_ptr<Waiter<T>>> m_waiters;
};

template <class T>
Task<T> awaitSpawned(std::shared_ptr<SpawnState<T>> state)
{
    if (state->isFinished()) {
        auto outcome = state->outcome();
        co_return outcome.take();
    }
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

    // The task's result or exception; any number of tasks may await it. Waiting here
    // does not end when the awaiting task is cancelled.
    Task<T> value() const { return detail::awaitSpawned(m_state); }

    friend bool operator==(const TaskHandle&, const TaskHandle&) = default;

private:
    std::shared_ptr<detail::SpawnState<T>> m_state;
};

} // namespace lv
