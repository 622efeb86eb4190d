/*
 * Checks how a task suspended in withCheckedContinuation() gets going again. The start function
 * receives the Continuation, and resume() or resumeThrowing() is then called on it from plain
 * code, under a lock, from another thread or from within the start function itself. In each case
 * the call only schedules the task, which continues on a later turn of the main loop with the
 * value or the error.
 */
#include "platform/async/continuation.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace lv {
namespace {

// How the code holding a continuation resumes it; each must leave the waiting task
// parked until a later turn of the main loop.
struct Resumer {
    const char* name;
    std::function<void(const std::function<void()>&)> call;
};

class ContinuationTest : public testing::TestWithParam<Resumer> {};

TEST_P(ContinuationTest, ResumptionIsPostedToTheMainThread)
{
    for (const bool throwing : {false, true}) {
        SCOPED_TRACE(throwing ? "error" : "value");
        std::optional<Continuation<int>> stored;
        QString outcome;
        bool resumedOnMainThread = false;
        const auto waiter = spawn([&]() -> Task<> {
            try {
                const int value = co_await withCheckedContinuation<int>(
                    [&](Continuation<int> continuation) { stored = continuation; }, QStringLiteral("waiter"));
                outcome = QString::number(value);
            } catch (const Error& error) {
                outcome = error.domain();
            }
            resumedOnMainThread = isMainThread();
        });
        // Runs the waiter up to its suspension, by which time the start function has filled
        // stored.
        test::settle();
        ASSERT_TRUE(stored);

        const auto continuation = *stored;
        stored.reset();
        GetParam().call([&] {
            if (throwing)
                continuation.resumeThrowing(Error(QStringLiteral("Test"), 1, QStringLiteral("Failed.")));
            else
                continuation.resume(7);
        });
        // The resuming call has returned but the loop has not turned. A task resumed inside the
        // call would have set outcome by now.
        EXPECT_TRUE(outcome.isEmpty());
        test::run(waiter.value());
        // The error case records the domain and the value case the number, so one string tells
        // which way the task was resumed.
        EXPECT_EQ(outcome, throwing ? QStringLiteral("Test") : QStringLiteral("7"));
        EXPECT_TRUE(resumedOnMainThread);
    }
}

INSTANTIATE_TEST_SUITE_P(Resumers, ContinuationTest,
                         testing::Values(Resumer{"Setter", [](const auto& resume) { resume(); }},
                                         Resumer{"UnderALock",
                                                 [](const auto& resume) {
                                                     // Held across the whole resume() call. If the task
                                                     // continued inside that call, its code would run
                                                     // under this lock and would deadlock on taking it
                                                     // again.
                                                     static std::mutex mutex;
                                                     std::lock_guard lock(mutex);
                                                     resume();
                                                 }},
                                         Resumer{"WorkerThread",
                                                 [](const auto& resume) {
                                                     std::thread worker(resume);
                                                     // Joining first makes sure resume() has finished on
                                                     // the worker before the test checks that outcome is
                                                     // still empty.
                                                     worker.join();
                                                 }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here resume() comes before the start function has returned. The task must still wait for that
// return, so "start returns" is recorded first.
TEST(ContinuationResumedAtOnceTest, TaskContinuesAfterTheStartFunctionReturns)
{
    QList<QString> trail;
    const auto task = [&]() -> Task<> {
        co_await withCheckedContinuation<void>([&](Continuation<void> continuation) {
            continuation.resume();
            trail.append(QStringLiteral("start returns"));
        });
        trail.append(QStringLiteral("task continues"));
    };
    test::run(task());
    EXPECT_EQ(trail, (QList<QString>{"start returns", "task continues"}));
}

} // namespace
} // namespace lv
