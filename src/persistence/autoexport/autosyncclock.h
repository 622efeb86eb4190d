#pragma once

#include "persistence/autoexport/autosynccancellable.h"
#include "platform/core/date.h"

#include <functional>
#include <memory>

namespace lv {

// The clock of every delayed main-thread action (publication windows,
// debounce and retry timers, refreshes).
class AutoSyncClock {
public:
    virtual ~AutoSyncClock() = default;

    virtual Date now() const = 0;
    // Runs `action` once on the main thread after `delay` seconds (a negative
    // delay counts as 0). Each call schedules its own action.
    virtual std::shared_ptr<AutoSyncCancellable> schedule(double delay, std::function<void()> action) = 0;
};

} // namespace lv
