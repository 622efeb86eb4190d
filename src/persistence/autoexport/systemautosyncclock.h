#pragma once

#include "persistence/autoexport/autosyncclock.h"

namespace lv {

class Clock;

// AutoSyncClock over an lv::Clock: the system clock in production, a manual one in tests.
class SystemAutoSyncClock : public AutoSyncClock {
public:
    explicit SystemAutoSyncClock(std::shared_ptr<Clock> clock = nullptr);

    Date now() const override;
    std::shared_ptr<AutoSyncCancellable> schedule(double delay, std::function<void()> action) override;

private:
    std::shared_ptr<Clock> m_clock;
};

} // namespace lv
