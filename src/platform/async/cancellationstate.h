#pragma once

#include <QtGlobal>

#include <functional>
#include <map>

namespace lv {

// The cancellation flag of one root task (a spawned task, a task-group child or a
// test root), shared by every task it awaits. Main thread only.
class CancellationState {
public:
    using HandlerId = quint64;

    bool isCancelled() const { return m_cancelled; }

    // Sets the flag and runs every registered handler once, in registration order.
    void cancel();

    // Registers a handler for a later cancel(); returns 0 and registers nothing when
    // already cancelled (the caller reacts at once).
    HandlerId addHandler(std::function<void()> handler);
    void removeHandler(HandlerId id);
    // Handlers registered and not yet run or removed.
    std::size_t handlerCount() const { return m_handlers.size(); }

private:
    bool m_cancelled = false;
    HandlerId m_nextId = 1;
    std::map<HandlerId, std::function<void()>> m_handlers;
};

} // namespace lv
