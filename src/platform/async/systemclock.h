#pragma once

#include "platform/async/clock.h"

namespace lv {

// Wall-clock time; sleeps run on precise main-thread timers and never end early.
class SystemClock : public Clock {
public:
    Date now() const override;
    Task<void> sleepUntil(Date deadline) override;
};

} // namespace lv
