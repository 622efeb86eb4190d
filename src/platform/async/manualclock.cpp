/*
 * Keeps a list of sleepers and resumes them when the time is set to or past their deadlines. A
 * sleep adds its waiter to the list and suspends; setting the time splits off the due entries and
 * resumes them in order. A cancel handler takes a single entry out again.
 */
#include "platform/async/manualclock.h"

#include "platform/async/cancellation.h"

#include <algorithm>

namespace lv {

ManualClock::ManualClock(Date start)
    : m_now(start)
{
}

Date ManualClock::now() const
{
    return m_now;
}

Task<void> ManualClock::sleepUntil(Date deadline)
{
    co_await checkCancellation();
    auto waiter = std::make_shared<detail::Waiter<void>>();
    if (deadline <= m_now) {
        postToMainThread([waiter] { waiter->resume(); });
    } else {
        // The raw pointer is only a key for the search; a shared one would let the waiter's own
        // handler keep it alive.
        waiter->setOnCancel([this, raw = waiter.get()] { remove(raw); });
        m_sleepers.push_back({deadline, m_nextOrder++, waiter});
    }
    co_await waiter->wait(true);
}

void ManualClock::advance(double seconds)
{
    setNow(m_now.addingSeconds(seconds));
}

void ManualClock::setNow(Date now)
{
    assertMainThread();
    m_now = now;
    wakeDueSleepers();
}

int ManualClock::pendingSleepers() const
{
    return int(m_sleepers.size());
}

void ManualClock::wakeDueSleepers()
{
    const auto firstDue = std::stable_partition(m_sleepers.begin(), m_sleepers.end(),
                                                [this](const Sleeper& sleeper) { return sleeper.deadline > m_now; });
    std::vector<Sleeper> due(std::make_move_iterator(firstDue), std::make_move_iterator(m_sleepers.end()));
    m_sleepers.erase(firstDue, m_sleepers.end());
    // With deadlines 5, 3 and 5 added in that order and the time set to 6, the second sleeper
    // resumes first, then the first and the third.
    std::sort(due.begin(), due.end(), [](const Sleeper& a, const Sleeper& b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
    });
    for (const auto& sleeper : due)
        sleeper.waiter->resume();
}

void ManualClock::remove(const detail::Waiter<void>* waiter)
{
    std::erase_if(m_sleepers, [waiter](const Sleeper& sleeper) { return sleeper.waiter.get() == waiter; });
}

} // namespace lv
