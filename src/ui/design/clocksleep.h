#pragma once

#include "platform/async/task.h"

namespace lv {

class AutoSyncClock;

// Waits `seconds` on the clock the views share (a manual one in tests); throws
// CancellationError when the awaiting task is cancelled first. `clock` outlives the wait.
Task<void> sleepOn(AutoSyncClock& clock, double seconds);

} // namespace lv
