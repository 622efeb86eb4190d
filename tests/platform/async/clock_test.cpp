/*
 * Checks how sleeping tasks wake on two clocks. On the manual clock time moves only through
 * advance(), so the tests can name the exact sleepers each step wakes; on the system clock they
 * measure real elapsed time. test::settle() matters on both sides of a change: before it, to let
 * the tasks reach their sleep, and after it, to let the woken ones run.
 */
#include "platform/async/manualclock.h"
#include "platform/async/spawn.h"
#include "platform/async/systemclock.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace lv {
namespace {

TEST(ManualClockTest, AdvanceWakesDueSleepersInDueTimeOrderAndNothingEarly)
{
    ManualClock clock(Date(1000));
    QList<QString> woken;
    QList<TaskHandle<>> sleepers;
    const struct {
        const char* name;
        double delay;
    } plan[] = {{"c", 30}, {"a1", 10}, {"b", 20}, {"a2", 10}};
    // Spawned out of due order, with two equal delays, so that waking in spawn order would fail.
    for (const auto& step : plan) {
        sleepers.append(spawn([&clock, &woken, step]() -> Task<> {
            co_await clock.sleepFor(step.delay);
            woken.append(QString::fromLatin1(step.name));
        }));
    }
    // Every sleeper must be registered before time moves, since its delay counts from the clock's
    // date at that moment.
    test::settle();
    EXPECT_EQ(clock.pendingSleepers(), 4);

    const struct {
        double advance;
        QList<QString> woken;
    } steps[] = {
        {9.999, {}},
        {0.001, {"a1", "a2"}},
        {100, {"a1", "a2", "b", "c"}},
    };
    // The dates reached are 1009.999, 1010 and 1110. The second wakes both 10-second sleepers in
    // the order they went to sleep; the third passes 1020 and 1030 in one jump, yet b must still
    // come before c. The expected lists are cumulative.
    for (const auto& step : steps) {
        clock.advance(step.advance);
        test::settle();
        EXPECT_EQ(woken, step.woken) << "after advancing " << step.advance;
    }
    EXPECT_EQ(clock.pendingSleepers(), 0);
    EXPECT_EQ(clock.now(), Date(1110));
}

TEST(ManualClockTest, SleepUntilAPastDateStillYieldsToTheLoop)
{
    ManualClock clock(Date(50));
    bool woke = false;
    const auto handle = spawn([&]() -> Task<> {
        co_await clock.sleepUntil(Date(10));
        woke = true;
    });
    // One pass of the loop must not be enough to wake the task, even though its date lies 40
    // seconds back.
    QCoreApplication::processEvents();
    EXPECT_FALSE(woke);
    test::run(handle.value());
    EXPECT_TRUE(woke);
}

TEST(SystemClockTest, SleepNeverEndsBeforeItsDeadline)
{
    SystemClock clock;
    const auto task = [&]() -> Task<double> {
        const Date start = clock.now();
        co_await clock.sleepFor(0.02);
        co_return clock.now().secondsSince(start);
    };
    EXPECT_GE(test::run(task()), 0.02);
}

TEST(SystemClockTest, AStepOfTheDateNeitherStretchesNorCutsASleep)
{
    for (const bool untilADate : {false, true}) {
        for (const double step : {-3600.0, 3600.0}) {
            SCOPED_TRACE(untilADate ? "until a date" : "for an interval");
            SCOPED_TRACE(step);
            double offset = 0;
            // The clock reads its date through this function, so changing offset imitates somebody
            // setting the system date.
            SystemClock clock([&] { return Date::now().addingSeconds(offset); });
            QElapsedTimer elapsed;
            elapsed.start();
            const auto sleeper = spawn([&]() -> Task<> {
                auto sleep = untilADate ? clock.sleepUntil(clock.now().addingSeconds(0.05)) : clock.sleepFor(0.05);
                co_await std::move(sleep);
            });
            // The sleep must have begun before the step, or its deadline would be worked out from
            // the stepped date.
            test::settle();
            offset = step;
            // A sleep tied to the date would last an hour longer after the step of -3600 and run
            // into this limit; after +3600 it would end at once and fail the 50 ms check.
            test::run(sleeper.value(), std::chrono::seconds(5));
            EXPECT_GE(elapsed.elapsed(), 50);
        }
    }
}

} // namespace
} // namespace lv
