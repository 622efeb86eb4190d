#include "platform/async/continuation.h"
#include "platform/async/manualclock.h"
#include "support/asynctest.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace lv {
namespace {

// A task still running at run()'s deadline fails the test with a message instead of
// hanging the binary, whether cancellation ends it or it ignores cancellation.
TEST(TestRunTest, ATaskPastTheDeadlineFailsTheTest)
{
    ManualClock clock;
    std::optional<Continuation<void>> ignoringCancellation;
    const struct {
        const char* name;
        std::function<Task<>()> task;
    } cases[] = {
        {"ends when cancelled", [&]() -> Task<> { co_await clock.sleepFor(60); }},
        {"ignores cancellation",
         [&]() -> Task<> {
             co_await withCheckedContinuation<void>(
                 [&](Continuation<void> continuation) { ignoringCancellation = continuation; });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NONFATAL_FAILURE(EXPECT_THROW(test::run(c.task(), std::chrono::milliseconds(0)), std::runtime_error),
                                "still running after 0 ms");
    }
    EXPECT_EQ(clock.pendingSleepers(), 0);
    ASSERT_TRUE(ignoringCancellation);
    ignoringCancellation->resume();
    test::settle();
}

} // namespace
} // namespace lv
