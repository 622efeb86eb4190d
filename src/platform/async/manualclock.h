#pragma once

#include "platform/async/clock.h"
#include "platform/async/waiter.h"

#include <vector>

namespace lv {

// A clock that moves only when told to. Main thread only; it outlives its sleepers.
class ManualClock : public Clock {
public:
    explicit ManualClock(Date start = Date());

    Date now() const override;
    Task<void> sleepUntil(Date deadline) override;

    // Moves time on and wakes every sleeper now due, in due-time order (ties in
    // the order they began sleeping); the wake-ups are posted.
    void advance(double seconds);
    void setNow(Date now);
    int pendingSleepers() const;

private:
    struct Sleeper {
        Date deadline;
        quint64 order;
        std::shared_ptr<detail::Waiter<void>> waiter;
    };

    void wakeDueSleepers();
    void remove(const detail::Waiter<void>* waiter);

    Date m_now;
    quint64 m_nextOrder = 0;
    std::vector<Sleeper> m_sleepers;
};

} // namespace lv
