/*
 * Runs each scheduled action in a task of its own that first sleeps on the clock; the returned
 * object cancels that task. Time and sleeps come from the same clock.
 */
#include "persistence/autoexport/systemautosyncclock.h"

#include "persistence/autoexport/taskautosynccancellable.h"
#include "platform/async/cancellation.h"
#include "platform/async/spawn.h"
#include "platform/async/systemclock.h"

#include <cmath>

namespace lv {

namespace {

Task<void> runAfter(std::shared_ptr<Clock> clock, double delay, std::function<void()> action)
{
    try {
        // NaN fails every comparison, so it needs its own test to count as 0.
        Task<void> sleep = clock->sleepFor(std::isnan(delay) || delay < 0 ? 0 : delay);
        co_await std::move(sleep);
    } catch (const CancellationError&) {
        // A sleep cut short by cancellation ends the task without the action.
    }
    // The catch above falls through to here, so this check is what keeps a cancelled action from
    // running.
    if (co_await isCancelled())
        co_return;
    action();
}

} // namespace

SystemAutoSyncClock::SystemAutoSyncClock(std::shared_ptr<Clock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

Date SystemAutoSyncClock::now() const
{
    return m_clock->now();
}

std::shared_ptr<AutoSyncCancellable> SystemAutoSyncClock::schedule(double delay, std::function<void()> action)
{
    // The task holds the clock itself and does not depend on this object.
    auto clock = m_clock;
    return std::make_shared<TaskAutoSyncCancellable>(
        spawn([clock, delay, action = std::move(action)] { return runAfter(clock, delay, action); }));
}

} // namespace lv
