/*
 * Checks the ways of moving blocking work off the main thread: SerialQueue, with one named thread
 * per queue, and detached() and detachedNow(), which use Qt's global thread pool. Results and
 * exceptions have to return to the awaiting task on the main thread. Most timing is forced with a
 * mutex and a condition variable: closures block until the test sets a flag, so it can look at the
 * queue or pool in a known state. Waits for another thread to arrive have a time limit, so a
 * failure shows up instead of hanging.
 */
#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/async/serialqueue.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <QScopeGuard>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include <pthread.h>

namespace lv {
namespace {

// Linux limits a thread name to 15 characters and a terminating zero, which is why 16 bytes are
// enough.
QByteArray currentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(SerialQueueTest, RunsClosuresInOrderOnOneNamedThread)
{
    // The thread is named after the part of the label behind the last dot, cut to 15 characters:
    // "collection-records-io" becomes "collection-reco". A label without a dot is used as it is.
    const struct {
        const char* label;
        const char* threadName;
    } cases[] = {
        {"com.lumvale.app.photokit-reader", "photokit-reader"},
        {"com.lumvale.app.collection-records-io", "collection-reco"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SerialQueue queue(QString::fromLatin1(c.label));
        std::vector<int> order;
        std::set<std::thread::id> threads;
        QByteArray name;
        for (int i = 0; i < 200; ++i) {
            // The closures write these locals without a lock. That holds only because they run one
            // after another on a single thread and the test reads nothing before sync() returns.
            queue.async([&, i] {
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
                name = currentThreadName();
            });
        }
        // Works as a barrier: the empty closure queues behind the 200 others, so they have all run
        // when it returns.
        queue.sync([] {});
        std::vector<int> expected(200);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(order, expected);
        ASSERT_EQ(threads.size(), 1u);
        EXPECT_NE(*threads.begin(), std::this_thread::get_id());
        EXPECT_EQ(name, c.threadName);
    }
}

// Blocking runners of a closure; each must hand back results and exceptions to the
// awaiting task on the main thread.
struct Runner {
    const char* name;
    // One signature for all runners; those that use the pool ignore the queue they are given.
    std::function<Task<int>(SerialQueue&, std::function<int()>)> run;
};

class BlockingRunnerTest : public testing::TestWithParam<Runner> {};

TEST_P(BlockingRunnerTest, ResultsAndErrorsComeBackOnTheMainThread)
{
    SerialQueue queue(QStringLiteral("com.lumvale.app.test"));
    std::thread::id closureThread;
    const auto task = [&](bool fails) -> Task<int> {
        const int value = co_await GetParam().run(queue, [&, fails]() -> int {
            closureThread = std::this_thread::get_id();
            if (fails)
                throw Error(QStringLiteral("Test"), 3, QStringLiteral("Failed."));
            return 11;
        });
        // Reached only when the closure succeeds, since an exception leaves at the co_await above.
        EXPECT_TRUE(isMainThread());
        co_return value;
    };
    EXPECT_EQ(test::run(task(false)), 11);
    EXPECT_NE(closureThread, std::this_thread::get_id());
    try {
        test::run(task(true));
        // Without this line a run that wrongly succeeds would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runners, BlockingRunnerTest,
    testing::Values(Runner{"SerialQueueRun", [](SerialQueue& queue, std::function<int()> fn) { return queue.run(fn); }},
                    Runner{"Detached",
                           [](SerialQueue&, std::function<int()> fn) { return detached(TaskPriority::utility, fn); }},
                    Runner{"DetachedNow",
                           [](SerialQueue&, std::function<int()> fn) { return detachedNow(TaskPriority::utility, fn); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetachedTest, DetachedNowRunsOnThePoolBeforeItsTaskIsAwaited)
{
    std::promise<void> ran;
    std::future<void> running = ran.get_future();
    Task<int> task = detachedNow(TaskPriority::utility, [&] {
        ran.set_value();
        return 4;
    });
    // Blocks the main thread without turning its loop or awaiting the task, so the closure can
    // have started only through the detachedNow() call itself.
    EXPECT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(test::run(std::move(task)), 4);
}

TEST(SerialQueueTest, RunFinishesItsClosureWhenTheAwaitingTaskIsCancelled)
{
    SerialQueue queue(QStringLiteral("com.lumvale.app.test"));
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    bool closureEnded = false;
    bool sawEndAfterResuming = false;
    const auto handle = spawn([&]() -> Task<> {
        // The closure uses locals of the test by reference. If cancellation resumed the task
        // early, it could go on running after they are gone, so run() must wait for its end even
        // then.
        co_await queue.run([&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return release; });
            closureEnded = true;
        });
        // Being true here shows that run() returned normally after the closure; the
        // CancellationError expected below then comes from checkCancellation().
        sawEndAfterResuming = closureEnded;
        co_await checkCancellation();
    });
    test::settle();
    handle.cancel();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_one();
    EXPECT_THROW(test::run(handle.value()), CancellationError);
    EXPECT_TRUE(sawEndAfterResuming);
}

TEST(DetachedTest, TheBusyPoolRunsTheMostUrgentJobFirst)
{
    auto* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // With a single thread, the order in which jobs run is exactly the order in which they are
    // picked.
    pool->setMaxThreadCount(1);
    // Restores the shared pool's limit on every way out, including the early return of a failed
    // ASSERT.
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });

    std::mutex mutex;
    std::condition_variable changed;
    bool blocking = false;
    bool release = false;
    QList<TaskPriority> order;
    QList<TaskHandle<>> jobs;
    jobs.append(spawn([&]() -> Task<> {
        // Occupies the only thread until all the other jobs are waiting.
        co_await detached(TaskPriority::background, [&] {
            std::unique_lock lock(mutex);
            blocking = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
    }));
    {
        test::settle();
        std::unique_lock lock(mutex);
        // The blocker must hold the thread before the rest are submitted, or one of them could run
        // ahead of its turn.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return blocking; }));
    }
    // Background goes in first and has to come out last, so running in order of arrival would
    // fail.
    for (const auto priority : {TaskPriority::background, TaskPriority::utility, TaskPriority::medium,
                                TaskPriority::low, TaskPriority::userInitiated, TaskPriority::high}) {
        jobs.append(spawn([&, priority]() -> Task<> {
            co_await detached(priority, [&, priority] {
                std::lock_guard lock(mutex);
                order.append(priority);
            });
        }));
    }
    // Lets all six tasks hand in their jobs before the thread is released.
    test::settle();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    for (const auto& job : jobs)
        test::run(job.value());
    EXPECT_EQ(order, (QList<TaskPriority>{TaskPriority::userInitiated, TaskPriority::high, TaskPriority::medium,
                                          TaskPriority::utility, TaskPriority::low, TaskPriority::background}));
}

// The raster engine blocks a paint on its own jobs in this pool: they must not queue behind ours.
TEST(DetachedTest, JobsLeaveThreadsToOtherJobsOfThePool)
{
    auto* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(4);
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });

    std::mutex mutex;
    std::condition_variable changed;
    // Counts the jobs that have started and is not lowered when they end, so 2 means that the
    // other four are still held back.
    int running = 0;
    int ran = 0;
    bool release = false;
    QList<TaskHandle<>> jobs;
    for (int n = 0; n < 6; ++n) {
        jobs.append(spawn([&]() -> Task<> {
            co_await detached(TaskPriority::userInitiated, [&] {
                std::unique_lock lock(mutex);
                ++running;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
                ++ran;
            });
        }));
    }
    test::settle();
    {
        std::unique_lock lock(mutex);
        // With four threads in the pool, two of the six jobs get to run and block, which leaves
        // two threads free.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == 2; }));
    }
    bool otherRan = false;
    int runningMeanwhile = -1;
    // Started on the pool directly and not through detached(), as foreign work would be. It notes
    // how many of our jobs had started when it got its thread.
    pool->start([&] {
        std::lock_guard lock(mutex);
        otherRan = true;
        runningMeanwhile = running;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return otherRan; }));
        // Still 2: the foreign job ran while ours were blocked, and the free threads were not
        // given to the four that wait.
        EXPECT_EQ(runningMeanwhile, 2);
        release = true;
    }
    changed.notify_all();
    for (const auto& job : jobs)
        test::run(job.value());
    // The jobs held back are delayed, not lost: each gets its turn as earlier ones end.
    EXPECT_EQ(ran, 6);
}

TEST(SerialQueueTest, TwoQueuesRunSideBySide)
{
    SerialQueue first(QStringLiteral("com.lumvale.app.first"));
    SerialQueue second(QStringLiteral("com.lumvale.app.second"));
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    // Each closure waits inside its own queue until both have arrived. If the queues shared a
    // thread, the second could not start while the first waits, and the first would give up after
    // ten seconds with false.
    const auto meet = [&] {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; });
    };
    const auto task = [&]() -> Task<bool> {
        auto firstMet = first.run(meet);
        // Spawned as a task of its own so that it makes progress while this one awaits the first
        // queue.
        auto secondMet = spawn([&]() -> Task<bool> { co_return co_await second.run(meet); });
        const bool a = co_await std::move(firstMet);
        co_return a && co_await secondMet.value();
    };
    EXPECT_TRUE(test::run(task()));
}

TEST(SerialQueueTest, SyncReturnsTheResultAndRethrows)
{
    SerialQueue queue(QStringLiteral("com.lumvale.app.test"));
    EXPECT_EQ(queue.sync([] { return 4; }), 4);
    // The closure only throws, so without the explicit return type it would count as returning
    // void.
    EXPECT_THROW(queue.sync([]() -> int { throw Error(QStringLiteral("Test"), 1, QStringLiteral("x")); }), Error);
}

TEST(SerialQueueTest, DestroyingTheQueueRunsWhatIsQueued)
{
    // Declared outside the block because the queued closures still use it while the queue is being
    // destroyed.
    std::atomic<int> ran{0};
    {
        SerialQueue queue(QStringLiteral("com.lumvale.app.test"));
        for (int i = 0; i < 50; ++i)
            queue.async([&] { ++ran; });
    }
    // The destructor has to run whatever is still waiting before it returns; discarding it would
    // leave the count below 50.
    EXPECT_EQ(ran.load(), 50);
}

// The closure that drops the last owner can run while async() is still returning;
// many rounds give the sanitizers a chance to see the queue used after it was freed.
TEST(SerialQueueTest, QueueReleasedByItsOwnClosureEndsCleanly)
{
    for (int round = 0; round < 200; ++round) {
        auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.lumvale.app.test"));
        std::mutex mutex;
        std::condition_variable doneChanged;
        bool done = false;
        // The shared pointer is moved into the closure in the same statement that calls async(),
        // so the call goes through a plain pointer.
        SerialQueue* raw = queue.get();
        raw->async([&, owner = std::move(queue)]() mutable {
            // The closure holds the only owner, so this destroys the queue on the queue's own
            // thread, where the destructor cannot wait for that thread to end.
            owner.reset();
            std::lock_guard lock(mutex);
            done = true;
            // Notified with the lock still held, so the round cannot finish and destroy
            // doneChanged in the middle of this call.
            doneChanged.notify_one();
        });
        std::unique_lock lock(mutex);
        ASSERT_TRUE(doneChanged.wait_for(lock, std::chrono::seconds(5), [&] { return done; }));
    }
}

} // namespace
} // namespace lv
