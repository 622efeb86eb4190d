/*
 * Checks running several child tasks together, through whenAll, a bare TaskGroup and the scoped
 * withTaskGroup. Children sleep on a manual clock that is stepped by hand, so the order in which
 * they finish follows from their delays. The tests then compare result order, start order and the
 * number running at once, and check that errors and cancellation reach the siblings and that a
 * scoped group waits for its children.
 */
#include "platform/async/cancellation.h"
#include "platform/async/manualclock.h"
#include "platform/async/spawn.h"
#include "platform/async/taskgroup.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Children that sleep for their delay on a manual clock, recording how many run at once.
struct Children {
    ManualClock clock;
    int running = 0;
    int mostRunning = 0;
    QList<int> startOrder;

    Task<int> child(int index, double delay)
    {
        startOrder.append(index);
        mostRunning = std::max(mostRunning, ++running);
        // Lowers the count however the coroutine ends, including by a CancellationError thrown
        // from the sleep.
        const auto leave = qScopeGuard([this] { --running; });
        co_await clock.sleepFor(delay);
        co_return index * 10;
    }

    template <class T>
    T driveToEnd(const TaskHandle<T>& handle)
    {
        // Settling first lets children register their sleeps before time moves, and steps of 1
        // keep different delays apart. Delays 3, 1, 4, 2 need 4 steps side by side but 10 one
        // after another. The bound of 100 steps keeps a handle that never finishes from looping
        // for ever.
        for (int i = 0; i < 100 && !handle.isFinished(); ++i) {
            test::settle();
            clock.advance(1);
        }
        return test::run(handle.value());
    }
};

TEST(WhenAllTest, KeepsListOrderAndTheWidth)
{
    const struct {
        std::optional<int> width;
        // The peak is the smaller of the width and the four children: no width gives 4, and a
        // width of 9 also gives 4.
        int mostRunning;
    } cases[] = {{std::nullopt, 4}, {1, 1}, {2, 2}, {9, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width.value_or(-1));
        Children children;
        const auto handle = spawn([&]() -> Task<QList<int>> {
            std::vector<Task<int>> tasks;
            const double delays[] = {3, 1, 4, 2};
            for (int i = 0; i < 4; ++i)
                tasks.push_back(children.child(i, delays[i]));
            co_return co_await whenAll(std::move(tasks), c.width);
        });
        // Without a width the children finish in the order 1, 3, 0, 2, yet the results come back
        // in list order.
        EXPECT_EQ(children.driveToEnd(handle), (QList<int>{0, 10, 20, 30}));
        EXPECT_EQ(children.mostRunning, c.mostRunning);
        EXPECT_EQ(children.startOrder, (QList<int>{0, 1, 2, 3}));
    }
}

TEST(WhenAllTest, FirstFailureCancelsTheOthersAndIsRethrown)
{
    Children children;
    int cancelledSiblings = 0;
    const auto failing = []() -> Task<int> {
        throw Error(QStringLiteral("Test"), 5, QStringLiteral("Failed."));
        // Never reached, but a co_return makes this lambda a coroutine. Without it the error would
        // be thrown while the list is being built, not from a child.
        co_return 0;
    };
    const auto sibling = [&]() -> Task<int> {
        try {
            // The clock is not advanced in this test, so only cancellation can end this sleep. One
            // sibling stands before the failing task and one after it, and both must be counted.
            co_await children.clock.sleepFor(100);
        } catch (const CancellationError&) {
            ++cancelledSiblings;
            throw;
        }
        co_return 1;
    };
    const auto task = [&]() -> Task<QList<int>> {
        std::vector<Task<int>> tasks;
        tasks.push_back(sibling());
        tasks.push_back(failing());
        tasks.push_back(sibling());
        co_return co_await whenAll(std::move(tasks));
    };
    try {
        test::run(task());
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), 5);
    }
    EXPECT_EQ(cancelledSiblings, 2);
}

TEST(WhenAllTest, CancellingTheAwaitingTaskCancelsTheChildren)
{
    Children children;
    QList<bool> cancelled;
    const auto child = [&]() -> Task<> {
        try {
            // The child swallows the error and then reads its cancelled state. As the children end
            // normally, whenAll raises nothing and the run below returns without an error.
            co_await children.clock.sleepFor(100);
        } catch (const CancellationError&) {
        }
        cancelled.append(co_await isCancelled());
    };
    const auto handle = spawn([&]() -> Task<> {
        std::vector<Task<>> tasks;
        for (int i = 0; i < 3; ++i)
            tasks.push_back(child());
        co_await whenAll(std::move(tasks));
    });
    test::settle();
    handle.cancel();
    test::run(handle.value());
    EXPECT_EQ(cancelled, QList<bool>(3, true));
}

TEST(TaskGroupTest, NextGivesResultsInCompletionOrder)
{
    Children children;
    const auto handle = spawn([&]() -> Task<QList<int>> {
        TaskGroup<int> group;
        group.add(children.child(1, 3));
        group.add(children.child(2, 1));
        group.add(children.child(3, 2));
        QList<int> results;
        // Tests whether there is a result, not its value, so a child returning 0 would not end the
        // loop. next() gives an empty result once the children's results have all been handed out.
        while (const auto result = co_await group.next())
            results.append(*result);
        co_return results;
    });
    // Delays 3, 1, 2 make the second child finish first, then the third, then the first: 20, 30,
    // 10.
    EXPECT_EQ(children.driveToEnd(handle), (QList<int>{20, 30, 10}));
}

TEST(TaskGroupTest, ChildrenStartWhenAddedWithoutWaitingForTheGroupToBeAwaited)
{
    Children children;
    QList<int> startedBeforeAwaiting;
    const auto handle = spawn([&]() -> Task<QList<int>> {
        TaskGroup<int> group;
        group.add(children.child(1, 1));
        group.add(children.child(2, 1));
        // Gives the added children a turn while the group has not been awaited yet. The copy of
        // startOrder taken next must already name both.
        co_await children.clock.sleepFor(0);
        startedBeforeAwaiting = children.startOrder;
        co_await group.waitForAll();
        co_return children.startOrder;
    });
    EXPECT_EQ(children.driveToEnd(handle), (QList<int>{1, 2}));
    EXPECT_EQ(startedBeforeAwaiting, (QList<int>{1, 2}));
}

// The body leaves the group early, normally or by an error; the scoped group still
// returns only after every child has ended, and children may use the caller's locals.
TEST(WithTaskGroupTest, ReturnsOnlyWhenEveryChildHasEnded)
{
    for (const bool bodyThrows : {false, true}) {
        SCOPED_TRACE(bodyThrows ? "body throws" : "body returns");
        Children children;
        QList<QString> trail;
        const auto handle = spawn([&]() -> Task<> {
            // Lives in this task's frame and is written by the children. It would dangle if
            // withTaskGroup returned while one was still running.
            QList<QString> local;
            const auto child = [&](int index, double delay) -> Task<int> {
                try {
                    co_await children.clock.sleepFor(delay);
                } catch (const CancellationError&) {
                    local.append(QStringLiteral("cancelled %1").arg(index));
                    throw;
                }
                local.append(QStringLiteral("ended %1").arg(index));
                co_return index;
            };
            const auto body = [&](TaskGroup<int>& group) -> Task<int> {
                group.add(child(1, 1));
                group.add(child(2, 5));
                // Child 1 ends at time 1 while child 2 still has 4 to sleep. If the body returns,
                // child 2 sleeps to its end; if it throws, child 2 is cancelled. In both cases its
                // entry comes before the group's own.
                const auto first = co_await group.next();
                if (bodyThrows)
                    throw Error(QStringLiteral("Test"), 4, QStringLiteral("Body failed."));
                co_return *first;
            };
            try {
                const int first = co_await withTaskGroup<int>(body);
                local.append(QStringLiteral("returned %1").arg(first));
            } catch (const Error& error) {
                // The body's error, code 4, is what comes out; the CancellationError rethrown by
                // child 2 does not replace it.
                local.append(QStringLiteral("failed %1").arg(error.code()));
            }
            trail = local;
        });
        children.driveToEnd(handle);
        const QList<QString> expected = bodyThrows
            ? QList<QString>{"ended 1", "cancelled 2", "failed 4"}
            : QList<QString>{"ended 1", "ended 2", "returned 1"};
        EXPECT_EQ(trail, expected);
    }
}

TEST(WithTaskGroupTest, CancellingTheTaskCancelsTheChildrenAndWaitsForThem)
{
    ManualClock clock;
    QList<QString> trail;
    const auto handle = spawn([&]() -> Task<> {
        const auto child = [&]() -> Task<int> {
            try {
                co_await clock.sleepFor(100);
            } catch (const CancellationError&) {
            }
            trail.append(QStringLiteral("child ended"));
            co_return 0;
        };
        const auto body = [&](TaskGroup<int>& group) -> Task<> {
            group.add(child());
            group.add(child());
            co_await clock.sleepFor(100);
        };
        try {
            co_await withTaskGroup<int>(body);
        } catch (const CancellationError&) {
            trail.append(QStringLiteral("group cancelled"));
        }
    });
    // Lets the body and both children reach their sleeps. The cancel then ends all three, and the
    // group's error may surface only after both children have logged their end.
    test::settle();
    handle.cancel();
    test::run(handle.value());
    EXPECT_EQ(trail, (QList<QString>{"child ended", "child ended", "group cancelled"}));
}

} // namespace
} // namespace lv
