#pragma once

#include "platform/async/mainthread.h"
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

    // The child starts on a later turn of the event loop.
    void add(Task<T> child)
    {
        assertMainThread();
        ++m_running;
        runRoot(taskFactory(std::move(child)),
                [weak = this->weak_from_this()](Outcome<T> outcome) {
                    if (auto self = weak.lock())
                        self->childFinished(std::move(outcome));
                })
            .launch(m_cancellation);
    }

    void cancelAll() { m_cancellation->cancel(); }
    bool isEmpty() const { return m_running == 0 && m_completed.empty(); }

    // Children share the group's cancellation, which follows the cancellation of the
    // task that awaits the group (or runs withTaskGroup).
    void attach(const std::shared_ptr<CancellationState>& parent)
    {
        if (m_parent)
            return;
        m_parent = parent;
        m_parentHandler = parent->addHandler([weak = this->weak_from_this()] {
            if (auto self = weak.lock())
                self->cancelAll();
        });
        if (m_parentHandler == 0)
            cancelAll();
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

    // Waits until every child has ended, dropping their results and errors.
    static Task<void> drain(std::shared_ptr<GroupState> self)
    {
        bool childrenLeft = true;
        while (childrenLeft) {
            try {
                const auto result = co_await next(self);
                childrenLeft = result.has_value();
            } catch (...) {
            }
        }
    }

private:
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

template <class T>
class TaskGroup;

namespace detail {
struct GroupScope;
}

// Child tasks that run concurrently on the main thread. Children start when added (on
// a later turn of the event loop) and share the cancellation of the task that awaits
// the group. Main thread only.
//
// Prefer withTaskGroup: it cannot be left while a child runs. A group left by scope
// cancels the children still running but cannot wait for them, so they must not use
// anything of the scope that added them.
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
    friend struct detail::GroupScope;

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

namespace detail {
struct GroupScope {
    template <class T>
    static void attach(TaskGroup<T>& group, const std::shared_ptr<CancellationState>& parent)
    {
        group.m_state->attach(parent);
    }
    template <class T>
    static Task<void> drain(TaskGroup<T>& group)
    {
        return GroupState<T>::drain(group.m_state);
    }
};
} // namespace detail

// co_await withTaskGroup<T>(body): runs body(TaskGroup<T>&) and returns its result only
// once every child of the group has ended, cancelled or not, so children may use
// anything the caller's scope holds (not body's own locals: body ends first). The
// children share the cancellation of the task that runs withTaskGroup. When body
// throws, the children still running are cancelled and awaited, then body's error is
// rethrown; results and errors that body did not take from the group are dropped.
// body is kept until the end, so a lambda coroutine's captures outlive the children;
// create a lambda with by-value captures before the co_await (see Task).
template <class T, class Body>
auto withTaskGroup(Body body) -> Task<typename std::invoke_result_t<Body&, TaskGroup<T>&>::value_type>
{
    using R = typename std::invoke_result_t<Body&, TaskGroup<T>&>::value_type;
    TaskGroup<T> group;
    detail::GroupScope::attach(group, co_await detail::currentCancellation());
    detail::Outcome<R> outcome;
    try {
        if constexpr (std::is_void_v<R>) {
            co_await body(group);
            outcome.setValue();
        } else {
            outcome.setValue(co_await body(group));
        }
    } catch (...) {
        outcome.setError(std::current_exception());
        group.cancelAll();
    }
    co_await detail::GroupScope::drain(group);
    co_return outcome.take();
}

// Runs the tasks as concurrent children, at most `width` at a time (all when absent),
// starting them in list order; results come back in list order. On the first failure
// the others are cancelled, awaited, and the failure is rethrown. The tasks come in a
// std::vector because QList cannot hold move-only elements; the results go out in a
// QList, so move-only results take withTaskGroup instead.
template <class T>
Task<QList<T>> whenAll(std::vector<Task<T>> tasks, std::optional<int> width = {})
{
    const qsizetype count = qsizetype(tasks.size());
    const qsizetype limit = width ? std::max(1, *width) : count;
    std::vector<std::optional<T>> results(tasks.size());
    auto runAll = [&](TaskGroup<std::pair<qsizetype, T>>& group) -> Task<void> {
        qsizetype started = 0;
        const auto startNext = [&] {
            group.add(detail::indexed(started, std::move(tasks[std::size_t(started)])));
            ++started;
        };
        while (started < std::min(limit, count))
            startNext();
        while (auto item = co_await group.next()) {
            results[std::size_t(item->first)] = std::move(item->second);
            if (started < count)
                startNext();
        }
    };
    co_await withTaskGroup<std::pair<qsizetype, T>>(std::move(runAll));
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
