#include "platform/async/continuation.h"
#include "platform/async/manualclock.h"
#include "support/asynctest.h"

#include <QElapsedTimer>
#include <QTimer>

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

// A wake that fires before the deadline is armed again from the time left: a
// condition never met ends the wait at its deadline, not at the next stray event.
TEST(TestRunTest, AWaitWhoseWakeFiresEarlyStillEndsAtItsDeadline)
{
    using namespace std::chrono_literals;
    constexpr auto deadline = 50ms;
    // Only wakes a wait that failed to end by itself, long after its deadline.
    QTimer rescue;
    rescue.setSingleShot(true);
    rescue.start(5s);
    int wakes = 0;
    const auto early = [&wakes](std::chrono::milliseconds remaining) {
        ++wakes;
        return remaining / 4;
    };
    QElapsedTimer elapsed;
    elapsed.start();

    EXPECT_FALSE(test::detail::spinUntil([] { return false; }, QDeadlineTimer(deadline), early));

    EXPECT_GE(elapsed.elapsed(), deadline.count());
    EXPECT_LT(elapsed.elapsed(), 2'000) << "the wait outlived its deadline";
    EXPECT_GT(wakes, 1);
}

} // namespace
} // namespace lv
