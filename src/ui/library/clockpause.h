#pragma once

#include "platform/async/task.h"

namespace lv {

class AutoSyncClock;

// Suspends for `seconds` on the clock's schedule; throws CancellationError at once
// when the task is cancelled, dropping the scheduled wake. Main thread.
Task<void> pauseOn(AutoSyncClock& clock, double seconds);

} // namespace lv
