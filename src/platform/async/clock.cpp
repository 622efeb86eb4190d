/*
 * Fixes a relative sleep's deadline at the call, not when awaited.
 */
#include "platform/async/clock.h"

namespace lv {

Task<void> Clock::sleepFor(double seconds)
{
    return sleepUntil(now().addingSeconds(seconds));
}

} // namespace lv
