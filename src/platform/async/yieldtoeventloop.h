#pragma once

#include "platform/async/task.h"

namespace lv {

// Suspends the current main-thread task and resumes it on a later turn of the
// event loop, so posted work, timers and input queued meanwhile are served first.
// Not cancellable: callers test cancellation after it where that matters.
Task<void> yieldToEventLoop();

} // namespace lv
