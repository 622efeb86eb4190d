/*
 * Exercises a gate that closes while a checkpoint runs and holds back tasks that wait for it to
 * open. Mutations count themselves in with enter and out with leave; a checkpoint scheduled while
 * some are inside is deferred until the last one leaves. The tests set the checkpoint's length
 * with a manual clock and call test::settle to let pending tasks run before looking at the state.
 */
#include "persistence/recordstore/recordstoremutationadmission.h"
#include "platform/async/manualclock.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace lv {
namespace {

class RecordStoreMutationAdmissionTest : public ::testing::Test {
protected:
    // A checkpoint that runs until the clock passes one second.
    RecordStoreMutationAdmission::Checkpoint checkpoint(QString name)
    {
        // The captures live in this closure, not in the coroutine frame, so the closure must stay
        // alive until the task has finished.
        return [this, name]() -> Task<void> {
            ran.append(name);
            co_await clock->sleepFor(1);
            finished.append(name);
        };
    }

    // The first settle lets the checkpoint start and reach its sleep, which is measured from the
    // clock's time at that point; advancing earlier would not end it. The second lets the code
    // after the sleep run.
    void finishCheckpoint()
    {
        test::settle();
        clock->advance(1);
        test::settle();
    }

    TaskHandle<void> waiter(bool respectingCancellation)
    {
        return spawn([this, respectingCancellation]() -> Task<void> {
            co_await admission.waitUntilOpen(respectingCancellation);
        });
    }

    // Cancellation alone is turned into a result; another exception leaves this function and fails
    // the test.
    static bool failedWithCancellation(const TaskHandle<void>& handle)
    {
        try {
            test::run(handle.value());
        } catch (const CancellationError&) {
            return true;
        }
        return false;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RecordStoreMutationAdmission admission;
    QStringList ran;
    QStringList finished;
};

// The second request gets the handle of the running checkpoint, and its own body B is not run.
TEST_F(RecordStoreMutationAdmissionTest, RunningCheckpointStandsForLaterRequests)
{
    const TaskHandle<void> first = admission.scheduleCheckpoint(checkpoint("A"));
    ASSERT_TRUE(first.isValid());
    EXPECT_TRUE(admission.isClosed());
    EXPECT_EQ(admission.scheduleCheckpoint(checkpoint("B")), first);
    finishCheckpoint();
    EXPECT_FALSE(admission.isClosed());
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(ran, QStringList{"A"});
}

TEST_F(RecordStoreMutationAdmissionTest, LaterDeferredCheckpointReplacesAWaitingOne)
{
    admission.enter();
    admission.enter();
    EXPECT_FALSE(admission.scheduleCheckpoint(checkpoint("A")).isValid());
    EXPECT_FALSE(admission.scheduleCheckpoint(checkpoint("B")).isValid());
    admission.leave();
    test::settle();
    EXPECT_FALSE(admission.isClosed());
    EXPECT_TRUE(ran.isEmpty());
    admission.leave();
    // No settle comes before this check: the last leave must close admission itself, not a task
    // that runs later.
    EXPECT_TRUE(admission.isClosed());
    EXPECT_FALSE(admission.hasPendingCheckpoint());
    finishCheckpoint();
    EXPECT_FALSE(admission.isClosed());
    EXPECT_EQ(ran, QStringList{"B"});
}

TEST_F(RecordStoreMutationAdmissionTest, CheckpointFinishingAtOnceReopensAdmission)
{
    int runs = 0;
    const auto immediate = [&runs]() -> Task<void> {
        ++runs;
        co_return;
    };
    for (int round = 0; round < 2; ++round) {
        const TaskHandle<void> handle = admission.scheduleCheckpoint(immediate);
        test::run(handle.value());
        test::settle();
        EXPECT_FALSE(admission.isClosed());
    }
    EXPECT_EQ(runs, 2);
}

TEST_F(RecordStoreMutationAdmissionTest, ReopeningResumesEveryWaiter)
{
    admission.scheduleCheckpoint(checkpoint("A"));
    const TaskHandle<void> respecting = waiter(true);
    const TaskHandle<void> ignoring = waiter(false);
    test::settle();
    EXPECT_EQ(admission.waiterCount(), 2);
    finishCheckpoint();
    EXPECT_TRUE(respecting.isFinished());
    EXPECT_TRUE(ignoring.isFinished());
    EXPECT_FALSE(failedWithCancellation(respecting));
    EXPECT_EQ(admission.waiterCount(), 0);
}

TEST_F(RecordStoreMutationAdmissionTest, CancellationEndsOnlyWaitsThatRespectIt)
{
    struct Case {
        bool respecting;
        bool cancelBeforeWaiting;
        bool failsBeforeReopening;
    };
    const Case cases[] = {{true, true, true}, {true, false, true}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        RecordStoreMutationAdmission fresh;
        auto sleeping = std::make_shared<ManualClock>();
        fresh.scheduleCheckpoint([sleeping]() -> Task<void> { co_await sleeping->sleepFor(1); });
        const TaskHandle<void> handle = spawn([&fresh, c]() -> Task<void> { co_await fresh.waitUntilOpen(c.respecting); });
        if (c.cancelBeforeWaiting)
            handle.cancel();
        test::settle();
        if (!c.cancelBeforeWaiting)
            handle.cancel();
        test::settle();
        EXPECT_EQ(handle.isFinished(), c.failsBeforeReopening) << c.respecting << c.cancelBeforeWaiting;
        // A cancelled waiter that respects cancellation has left the count while the gate is still
        // closed; one that ignores it stays until the checkpoint ends.
        EXPECT_EQ(fresh.waiterCount(), c.failsBeforeReopening ? 0 : 1);
        sleeping->advance(1);
        test::settle();
        EXPECT_TRUE(handle.isFinished());
        EXPECT_EQ(failedWithCancellation(handle), c.respecting);
    }
}

TEST_F(RecordStoreMutationAdmissionTest, CancellingAfterReopeningHasNoEffect)
{
    admission.scheduleCheckpoint(checkpoint("A"));
    const TaskHandle<void> handle = waiter(true);
    test::settle();
    clock->advance(1);
    // The loop pumps events and stops once admission is open, whereas settle could also finish the
    // waiter. The cancel can then fall between reopening and the waiter's return, where it must no
    // longer count.
    while (admission.isClosed())
        QCoreApplication::processEvents();
    handle.cancel();
    test::settle();
    EXPECT_FALSE(failedWithCancellation(handle));
}

} // namespace
} // namespace lv
