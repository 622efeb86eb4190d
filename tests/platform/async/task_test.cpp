/*
 * Exercises spawned tasks and cancellation: when a task starts, who receives its outcome, and how
 * a cancel travels through waits. Most tests park a task on a ManualClock, call settle() so that
 * it reaches its wait, then advance the clock or cancel the handle and compare a recorded trail.
 * Cancelling reaches what a task awaits directly, but neither a task it spawned nor one whose
 * handle value it awaits.
 */
#include "platform/async/asyncstream.h"
#include "platform/async/cancellation.h"
#include "platform/async/continuation.h"
#include "platform/async/manualclock.h"
#include "platform/async/spawn.h"
#include "platform/async/systemclock.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace lv {
namespace {

Error sampleError()
{
    return Error(QStringLiteral("Test"), 7, QStringLiteral("Sample failure."));
}

TEST(SpawnTest, StartsOnALaterTurnWithTheCallersHandleInPlace)
{
    // Declared before spawn() because the body reads it by reference. That works only if the body
    // starts after the assignment below; a body run inside spawn() would still see an invalid
    // handle.
    TaskHandle<int> handle;
    bool started = false;
    bool handleWasInPlace = false;
    handle = spawn([&]() -> Task<int> {
        started = true;
        handleWasInPlace = handle.isValid();
        co_return 5;
    });
    EXPECT_FALSE(started);
    EXPECT_EQ(test::run(handle.value()), 5);
    EXPECT_TRUE(handleWasInPlace);
    EXPECT_TRUE(handle.isFinished());
}

TEST(SpawnTest, EveryAwaiterOfOneHandleGetsTheOutcome)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "throws" : "returns");
        ManualClock clock;
        const auto worker = spawn([&]() -> Task<int> {
            co_await clock.sleepFor(10);
            if (fails)
                throw sampleError();
            co_return 42;
        });
        QList<QString> outcomes;
        QList<TaskHandle<>> awaiters;
        // The three awaiters wait on the handle before the worker ends, so one outcome has to be
        // delivered three times: as the number 42, or as an error whose domain is Test.
        for (int i = 0; i < 3; ++i) {
            awaiters.append(spawn([&]() -> Task<> {
                try {
                    outcomes.append(QString::number(co_await worker.value()));
                } catch (const Error& error) {
                    outcomes.append(error.domain());
                }
            }));
        }
        test::settle();
        EXPECT_TRUE(outcomes.isEmpty());
        clock.advance(10);
        test::settle();
        const QString expected = fails ? QStringLiteral("Test") : QStringLiteral("42");
        EXPECT_EQ(outcomes, QList<QString>(3, expected));
        // Awaiting once more after the end must give the same outcome again; the earlier awaiters
        // have not used it up.
        if (fails)
            EXPECT_THROW(test::run(worker.value()), Error);
        else
            EXPECT_EQ(test::run(worker.value()), 42);
    }
}

TEST(SpawnTest, ACancelledAwaiterOfTheValueLeavesTheTaskToTheOtherAwaiters)
{
    ManualClock clock;
    const auto worker = spawn([&]() -> Task<int> {
        co_await clock.sleepFor(10);
        co_return 42;
    });
    QList<int> values;
    const auto awaiter = [&]() -> Task<> { values.append(co_await worker.value()); };
    const auto cancelled = spawn(awaiter);
    const auto other = spawn(awaiter);
    test::settle();
    // The cancel stops at the awaiter. The worker is neither cancelled nor finished by it, and
    // even the cancelled awaiter still receives 42 after the clock advances, hence two values at
    // the end.
    cancelled.cancel();
    test::settle();
    EXPECT_FALSE(worker.isCancelled());
    EXPECT_FALSE(worker.isFinished());
    clock.advance(10);
    test::run(other.value());
    test::run(cancelled.value());
    EXPECT_EQ(values, (QList<int>{42, 42}));
}

TEST(SpawnDeathTest, SpawningOffTheMainThreadStopsTheProcess)
{
    // The threadsafe style runs the test binary afresh for the death statement instead of carrying
    // on in a plain fork, which matters here because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto spawnFromAWorker = [] {
        std::thread worker([] { spawn([]() -> Task<> { co_return; }); });
        worker.join();
    };
    EXPECT_DEATH(spawnFromAWorker(), "called from another thread");
}

TEST(SpawnTest, LongSynchronousChainsDoNotGrowTheStack)
{
    std::function<Task<int>(int)> countDown = [&](int n) -> Task<int> {
        if (n == 0)
            co_return 0;
        co_return 1 + co_await countDown(n - 1);
    };
    const auto loop = [&]() -> Task<int> {
        int total = 0;
        // Each round awaits countDown(1), which awaits countDown(0); neither has anything to wait
        // for. If each such completion left a frame on the stack, 100000 rounds would overflow it.
        // Every round adds 1, so the total equals the number of rounds.
        for (int i = 0; i < 100000; ++i)
            total += co_await countDown(1);
        co_return total;
    };
    EXPECT_EQ(test::run(loop()), 100000);
}

// Ways a task can be parked; cancelling the task must end each wait at once.
struct ParkedWait {
    const char* name;
    // Receives all the wait sources so that the cases share one signature; each case uses just one
    // of them.
    std::function<Task<>(ManualClock&, SystemClock&, AsyncStream<int>&)> wait;
};

class CancelledWaitTest : public testing::TestWithParam<ParkedWait> {};

TEST_P(CancelledWaitTest, WakesThePendingWaitAndReachesEveryAwaitedTask)
{
    ManualClock manualClock;
    SystemClock systemClock;
    auto [stream, producer] = AsyncStream<int>::make();
    QList<QString> trail;
    // Starts as true so that false at the end proves two things: the spawned child got as far as
    // its assignment, and the cancel had not reached it.
    bool spawnedChildCancelled = true;
    TaskHandle<> spawnedChild;

    const auto innermost = [&]() -> Task<> {
        try {
            co_await GetParam().wait(manualClock, systemClock, stream);
            trail.append(QStringLiteral("woke"));
        } catch (const CancellationError&) {
            trail.append(QStringLiteral("cancelled"));
        }
        // Catching the first CancellationError does not clear the task's cancelled state, so a
        // later check throws again.
        try {
            co_await checkCancellation();
        } catch (const CancellationError&) {
            trail.append(QStringLiteral("inner check"));
        }
    };
    const auto middle = [&]() -> Task<> {
        // Spawned rather than awaited, so it is a task of its own. It stays asleep through the
        // cancel of the outer handle and ends normally once the clock advances by 1.
        spawnedChild = spawn([&]() -> Task<> {
            co_await manualClock.sleepFor(1);
            spawnedChildCancelled = co_await isCancelled();
        });
        co_await innermost();
        if (co_await isCancelled())
            trail.append(QStringLiteral("middle sees it"));
    };
    const auto handle = spawn(middle);
    test::settle();
    ASSERT_TRUE(trail.isEmpty());

    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    test::settle();
    EXPECT_EQ(trail, (QList<QString>{"cancelled", "inner check", "middle sees it"}));
    EXPECT_TRUE(handle.isFinished());

    manualClock.advance(1);
    test::settle();
    EXPECT_TRUE(spawnedChild.isFinished());
    EXPECT_FALSE(spawnedChildCancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, CancelledWaitTest,
    testing::Values(
        ParkedWait{"ManualClockSleep",
                   [](ManualClock& clock, SystemClock&, AsyncStream<int>&) { return clock.sleepFor(60); }},
        ParkedWait{"SystemClockSleep",
                   [](ManualClock&, SystemClock& clock, AsyncStream<int>&) { return clock.sleepFor(3600); }},
        ParkedWait{"StreamNext",
                   [](ManualClock&, SystemClock&, AsyncStream<int>& stream) -> Task<> {
                       co_await stream.next();
                       // Makes this case end in CancellationError even when next() itself returns
                       // normally on cancellation, so all cases leave the same trail.
                       co_await checkCancellation();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CancellationTest, AlreadyCancelledTasksFailTheirWaitsWithoutSuspending)
{
    ManualClock clock;
    int failures = 0;
    const auto handle = spawn([&]() -> Task<> {
        // Resumed inside its own callback, this wait has to complete normally although the task is
        // already cancelled. An error here would escape the task before the loop and leave
        // failures at 0.
        co_await withCheckedContinuation<void>([](Continuation<void> continuation) { continuation.resume(); });
        for (int i = 0; i < 2; ++i) {
            try {
                // The second round sleeps for 0, which must fail as well: a cancelled task gets
                // the error even where there is nothing to wait for.
                co_await clock.sleepFor(i == 0 ? 5 : 0);
            } catch (const CancellationError&) {
                ++failures;
            }
        }
    });
    // Comes before the body's first turn, since spawn() starts it later. The body therefore runs
    // cancelled from its first line.
    handle.cancel();
    test::run(handle.value());
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(clock.pendingSleepers(), 0);
}

TEST(CancellationTest, HandlerRunsOnceWhileTheBodyRunsOrAtOnceWhenAlreadyCancelled)
{
    for (const bool cancelFirst : {false, true}) {
        SCOPED_TRACE(cancelFirst ? "cancelled before" : "cancelled while waiting");
        ManualClock clock;
        QList<QString> trail;
        const auto handle = spawn([&]() -> Task<> {
            const auto body = [&]() -> Task<> {
                trail.append(QStringLiteral("body"));
                try {
                    co_await clock.sleepFor(5);
                } catch (const CancellationError&) {
                    trail.append(QStringLiteral("body cancelled"));
                }
            };
            // With the cancel first, the handler runs before the body starts, and the body still
            // runs and meets the cancel at its sleep. Otherwise the handler runs between the
            // body's start and the end of its sleep.
            co_await withCancellationHandler(body(), [&] { trail.append(QStringLiteral("handler")); });
        });
        if (cancelFirst)
            handle.cancel();
        test::settle();
        // The second cancel when cancelFirst is set; the trail must still hold a single handler
        // entry.
        handle.cancel();
        test::settle();
        const QList<QString> expected = cancelFirst ? QList<QString>{"handler", "body", "body cancelled"}
                                                    : QList<QString>{"body", "handler", "body cancelled"};
        EXPECT_EQ(trail, expected);
    }
}

// Waits that register a cancellation handler, each ending without cancellation.
TEST(CancellationTest, WaitsLeaveNoHandlerBehind)
{
    auto [stream, continuation] = AsyncStream<int>::make();
    const struct {
        const char* name;
        std::function<Task<>()> wait;
    } waits[] = {
        {"cancellation handler",
         [] { return withCancellationHandler(Task<>([]() -> Task<> { co_return; }()), [] {}); }},
        {"stream element",
         [&, continuation = continuation]() -> Task<> {
             // Yielded ahead of next(), so an element is ready and the wait ends without needing
             // another task.
             continuation.yield(1);
             co_await stream.next();
         }},
    };
    for (const auto& w : waits) {
        SCOPED_TRACE(w.name);
        const auto task = [&]() -> Task<std::size_t> {
            // The cancellation state of the task itself, kept so that its handlers can be counted
            // after the loop. One handler left behind per round would make the count 100000
            // instead of 0.
            const auto cancellation = co_await detail::currentCancellation();
            for (int i = 0; i < 100000; ++i)
                co_await w.wait();
            co_return cancellation->handlerCount();
        };
        EXPECT_EQ(test::run(task()), 0u);
    }
}

TEST(CancellationTest, HandlerIsRemovedWhenTheBodyEnds)
{
    int handlerRuns = 0;
    ManualClock clock;
    const auto handle = spawn([&]() -> Task<> {
        // This body ends at once, which must take its handler away. The task is then cancelled in
        // the sleep below, and the finished scope's handler must not run.
        co_await withCancellationHandler(Task<>([]() -> Task<> { co_return; }()), [&] { ++handlerRuns; });
        try {
            co_await clock.sleepFor(5);
        } catch (const CancellationError&) {
        }
    });
    test::settle();
    handle.cancel();
    test::run(handle.value());
    EXPECT_EQ(handlerRuns, 0);
}

} // namespace
} // namespace lv
