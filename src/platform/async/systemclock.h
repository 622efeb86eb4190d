#pragma once

#include "platform/async/clock.h"

#include <functional>

namespace lv {

// Wall-clock dates; sleeps run on precise main-thread timers against the monotonic
// clock, so they never end early and a step of the date neither stretches nor cuts
// them. A sleep until a date measures the distance to it once, when it begins; a sleep
// for an interval never reads the date.
class SystemClock : public Clock {
public:
    // wallClock stands in for the system date (tests step it).
    explicit SystemClock(std::function<Date()> wallClock = &Date::now);

    Date now() const override;
    Task<void> sleepUntil(Date deadline) override;
    Task<void> sleepFor(double seconds) override;

private:
    static Task<void> sleep(double seconds);

    std::function<Date()> m_wallClock;
};

} // namespace lv
