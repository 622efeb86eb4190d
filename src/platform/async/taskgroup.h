#pragma once

#include "platform/async/roottask.h"
#include "platform/async/waiter.h"

#include <QList>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

namespace lv {

namespace detail {

template <class T>
class GroupState : public std::enable_shared_from_this<GroupState<T>> {
public:
    ~GroupState() { detach(); }

    void add(Task<T> child)
    {
        if (m_attached)
            start(std::move(child));
        else
            m_pending.push_back(std::move(child));
    }

    void cancelAll() { m_cancellation->cancel(); }
    bool isEmpty() const { return m_pending.empty() && m_running == 0 && m_completed.empty(); }

    // Children share the group's cancellation, which follows the awaiting task's.
    void attach(const std::shared_ptr<CancellationState>& parent)
    {
        if (m_attached)
            return;
        m_attached = true;
        m_parent = parent;
        m_parentHandler = parent->addHandler([weak = this->weak_from_this()] {
            if (auto self = weak.lock())
                self->cancelAll();
        });
        if (m_parentHandler == 0)
            cancelAll();
        for (auto& child : std::exchange(m_pending, {}))
            start(std::move(child));
    }

    void detach()
    {
        if (m_parent)
            m_parent->removeHandler(m_parentHandler);
        m_parent.reset();
    }

    static Task<std::optional<T>> next(std::shared_ptr<GroupState> self)
    {
        self->attach(co_await currentCancellation());
        if (!self->m_completed.empty()) {
            auto outcome = std::move(self->m_completed.front());
            self->m_completed.pop_front();
            co_return std::optional<T>(outcome.take());
        }
        if (self->m_running == 0)
            co_return std::nullopt;
        Q_ASSERT(!self->m_waiter);
        self->m_waiter = std::make_shared<Waiter<std::optional<T>>>();
        co_return co_await self->m_waiter->wait(false);
    }

private:
    void start(Task<T> child)
    {
        ++m_running;
        runRoot(taskFactory(std::move(child)),
                [weak = this->weak_from_this()](Outcome<T> outcome) {
                    if (auto self = weak.lock())
                        self->childFinished(std::move(outcome));
                })
            .launch(m_cancellation);
    }

    void childFinished(Outcome<T> outcome)
    {
        --m_running;
        if (auto waiter = std::exchange(m_waiter, {})) {
            if (outcome.hasError())
                waiter->resumeThrowing(outcome.error());
            else
                waiter->resume(outcome.take());
            return;
        }
        m_completed.push_back(std::move(outcome));
    }

    std::shared_ptr<CancellationState> m_cancellation = std::make_shared<CancellationState>();
    std::shared_ptr<CancellationState> m_parent;
    CancellationState::HandlerId m_parentHandler = 0;
    bool m_attached = false;
    std::vector<Task<T>> m_pending;
    int m_running = 0;
    std::deque<Outcome<T>> m_completed;
    std::shared_ptr<Waiter<std::optional<T>>> m_waiter;
};

template <class T>
Task<std::pair<qsizetype, T>> indexed(qsizetype index, Task<T> task)
{
    co_return std::pair<qsizetype, T>(index, co_await std::move(task));
}

template <class T>
Task<bool> completion(Task<T> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace detail

// Child tasks that run concurrently on the main thread and share the cancellation of
// the task that awaits the group. Children added before the group is first awaited
// start then; later ones start on the next turn of the event loop. Destroying a group
// cancels the children still running. Main thread only.
template <class T>
class TaskGroup {
    static_assert(!std::is_void_v<T>, "use whenAll for tasks without a result");

public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() { m_state->cancelAll(); }

    void add(Task<T> child) { m_state->add(std::move(child)); }

    // The next child result in order of completion (rethrowing a child's error), or
    // nullopt when no child is left.
    Task<std::optional<T>> next() { return detail::GroupState<T>::next(m_state); }

    // Waits for every child; rethrows the first child error once all have ended.
    Task<void> waitForAll() { return waitForAll(m_state); }

    void cancelAll() { m_state->cancelAll(); }
    bool isEmpty() const { return m_state->isEmpty(); }

private:
    static Task<void> waitForAll(std::shared_ptr<detail::GroupState<T>> state)
    {
        std::exception_ptr failure;
        while (true) {
            try {
                if (!co_await detail::GroupState<T>::next(state))
                    break;
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    }

    std::shared_ptr<detail::GroupState<T>> m_state = std::make_shared<detail::GroupState<T>>();
};

// Runs the tasks as concurrent children, at most `width` at a time (all when absent),
// starting them in list order; results come back in list order. On the first failure
// the others are cancelled, awaited, and the failure is rethrown. The tasks come in a
// std::vector because QList cannot hold move-only elements.
template <class T>
Task<QList<T>> whenAll(std::vector<Task<T>> tasks, std::optional<int> width = {})
{
    const qsizetype count = qsizetype(tasks.size());
    const qsizetype limit = width ? std::max(1, *width) : count;
    TaskGroup<std::pair<qsizetype, T>> group;
    QList<std::optional<T>> results(count);
    qsizetype started = 0;
    const auto startNext = [&] {
        group.add(detail::indexed(started, std::move(tasks[std::size_t(started)])));
        ++started;
    };
    while (started < std::min(limit, count))
        startNext();
    std::exception_ptr failure;
    while (!failure) {
        try {
            auto item = co_await group.next();
            if (!item)
                break;
            results[item->first] = std::move(item->second);
            if (started < count)
                startNext();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        group.cancelAll();
        try {
            co_await group.waitForAll();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    QList<T> values;
    values.reserve(count);
    for (auto& result : results)
        values.append(std::move(*result));
    co_return values;
}

inline Task<void> whenAll(std::vector<Task<void>> tasks, std::optional<int> width = {})
{
    std::vector<Task<bool>> completions;
    completions.reserve(tasks.size());
    for (auto& task : tasks)
        completions.push_back(detail::completion(std::move(task)));
    co_await whenAll(std::move(completions), width);
}

} // namespace lv
