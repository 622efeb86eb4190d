/*
 * Holds a cancelled flag and the handlers that cancel() runs, once each.
 */
#include "platform/async/cancellationstate.h"

#include "platform/async/mainthread.h"

namespace lv {

void CancellationState::cancel()
{
    assertMainThread();
    if (m_cancelled)
        return;
    m_cancelled = true;
    // Emptying the member first lets a running handler call removeHandler() without disturbing
    // this loop.
    auto handlers = std::exchange(m_handlers, {});
    for (auto& [id, handler] : handlers)
        handler();
}

CancellationState::HandlerId CancellationState::addHandler(std::function<void()> handler)
{
    assertMainThread();
    // Nothing is stored; withCancellationHandler() takes 0 as the sign to run its handler itself.
    if (m_cancelled)
        return 0;
    const HandlerId id = m_nextId++;
    m_handlers.emplace(id, std::move(handler));
    return id;
}

void CancellationState::removeHandler(HandlerId id)
{
    m_handlers.erase(id);
}

} // namespace lv
