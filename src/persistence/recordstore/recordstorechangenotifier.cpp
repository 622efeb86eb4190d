/*
 * Turns a burst of noteChange calls into one notify call, made by a spawned task that sleeps until
 * the window ends. The task holds the state weakly, so it does not keep a destroyed notifier's
 * state alive while it sleeps.
 */
#include "persistence/recordstore/recordstorechangenotifier.h"

#include "platform/async/cancellation.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"

namespace lv {

RecordStoreChangeNotifier::RecordStoreChangeNotifier(std::shared_ptr<Clock> clock, std::function<void()> notify)
    : m_clock(std::move(clock))
    , m_state(std::make_shared<State>(State{std::move(notify), {}, 0}))
{
}

RecordStoreChangeNotifier::~RecordStoreChangeNotifier()
{
    if (m_state->pending.isValid())
        m_state->pending.cancel();
}

void RecordStoreChangeNotifier::noteChange()
{
    assertMainThread();
    if (m_state->pending.isValid())
        return;
    const quint64 serial = ++m_state->pendingSerial;
    const Date due = m_clock->now().addingSeconds(kWindowSeconds);
    m_state->pending = spawn([clock = m_clock, weakState = std::weak_ptr<State>(m_state), serial, due]() -> Task<void> {
        co_await clock->sleepUntil(due);
        const auto state = weakState.lock();
        // A flush may have replaced this publication while its wake-up was posted.
        if (!state || state->pendingSerial != serial || co_await isCancelled())
            co_return;
        // Cleared before the callback, so that a change noted inside it opens a new window instead
        // of being dropped.
        state->pending = {};
        state->notify();
    });
}

void RecordStoreChangeNotifier::flushNow()
{
    assertMainThread();
    if (m_state->pending.isValid()) {
        m_state->pending.cancel();
        m_state->pending = {};
    }
    // Outdates a task that is already past its sleep: it carries serial 1, say, and finds 2.
    ++m_state->pendingSerial;
    m_state->notify();
}

} // namespace lv
