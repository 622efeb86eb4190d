/*
 * Suspends on a waiter whose completion is itself posted, so resuming takes two posts to the main
 * thread.
 */
#include "platform/async/yieldtoeventloop.h"

#include "platform/async/mainthread.h"
#include "platform/async/waiter.h"

#include <memory>

namespace lv {

Task<void> yieldToEventLoop()
{
    assertMainThread();
    auto waiter = std::make_shared<detail::Waiter<void>>();
    postToMainThread([waiter] { waiter->resume(); });
    co_await waiter->wait(false);
}

} // namespace lv
