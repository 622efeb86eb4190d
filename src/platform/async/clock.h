#pragma once

#include "platform/async/task.h"
#include "platform/core/date.h"

namespace lv {

// Time as the code sees it. Sleeps throw CancellationError at once when the
// sleeping task is cancelled (also when it already is).
class Clock {
public:
    virtual ~Clock() = default;

    virtual Date now() const = 0;
    virtual Task<void> sleepUntil(Date deadline) = 0;
    virtual Task<void> sleepFor(double seconds);
};

} // namespace lv
