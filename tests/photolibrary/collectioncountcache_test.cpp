/*
 * Tests a cache of counts in which callers asking for the same key share one running computation.
 * Requests run as spawned tasks, a manual clock decides when most computations end, and the
 * computations counter tells whether a caller joined one or started its own. Giving each caller a
 * different count shows whose computation supplied the answer.
 */
#include "photolibrary/collectioncountcache.h"
#include "platform/async/continuation.h"
#include "platform/async/manualclock.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

struct CountError : ErrorBase<CountError> {
    CountError()
        : ErrorBase("Test", 7, "count failed")
    {
    }
};

// Counts that take one second of the manual clock; each computation is numbered.
class CollectionCountCacheTest : public ::testing::Test {
protected:
    CollectionCountCache::Compute counting(qint64 count, bool failing = false)
    {
        return [this, count, failing]() -> Task<qint64> {
            ++computations;
            co_await clock.sleepFor(1);
            if (failing)
                throw CountError();
            co_return count;
        };
    }

    TaskHandle<qint64> ask(const QString& key, CollectionCountCache::Compute compute)
    {
        return spawn([this, key, compute] { return cache.value(key, compute); });
    }

    // Settling first lets each computation begin its one-second sleep before the clock moves;
    // otherwise the advance would be spent too early.
    void finishComputations()
    {
        test::settle();
        clock.advance(1);
        test::settle();
    }

    template <class E>
    static bool failsWith(const TaskHandle<qint64>& handle)
    {
        // An exception of another type passes through and fails the test, so a cancellation is not
        // mistaken for a CountError.
        try {
            test::run(handle.value());
        } catch (const E&) {
            return true;
        }
        return false;
    }

    ManualClock clock;
    CollectionCountCache cache;
    int computations = 0;
};

TEST_F(CollectionCountCacheTest, ConcurrentCallersShareOneComputation)
{
    const auto first = ask("k", counting(5));
    const auto second = ask("k", counting(6));
    finishComputations();
    EXPECT_EQ(test::run(first.value()), 5);
    EXPECT_EQ(test::run(second.value()), 5);
    EXPECT_EQ(computations, 1);
    // The clock is not moved again, so this can finish only from the stored value.
    EXPECT_EQ(test::run(cache.value("k", counting(7))), 5);
    EXPECT_EQ(computations, 1);
}

// Invalidation reaches callers already waiting: neither gets 5, and the later request has to start
// a second computation.
TEST_F(CollectionCountCacheTest, InvalidationDuringAComputationFailsEveryCallerAndStoresNothing)
{
    const auto starter = ask("k", counting(5));
    const auto joiner = ask("k", counting(6));
    test::settle();
    cache.invalidate();
    finishComputations();
    EXPECT_TRUE(failsWith<CancellationError>(starter));
    EXPECT_TRUE(failsWith<CancellationError>(joiner));
    EXPECT_EQ(cache.storedValue("k"), std::nullopt);

    const auto again = ask("k", counting(8));
    finishComputations();
    EXPECT_EQ(test::run(again.value()), 8);
    EXPECT_EQ(computations, 2);
}

TEST_F(CollectionCountCacheTest, FailuresReachEveryCallerAndAreNotCached)
{
    const auto first = ask("k", counting(5, true));
    const auto second = ask("k", counting(6));
    finishComputations();
    EXPECT_TRUE(failsWith<CountError>(first));
    // This caller's own computation would have succeeded; it fails because it joined the failing
    // one.
    EXPECT_TRUE(failsWith<CountError>(second));
    EXPECT_EQ(cache.storedValue("k"), std::nullopt);

    const auto retry = ask("k", counting(9));
    finishComputations();
    EXPECT_EQ(test::run(retry.value()), 9);
    EXPECT_EQ(computations, 2);
}

// The first computation does not stop when cancelled: it ends after the second began.
TEST_F(CollectionCountCacheTest, AStaleComputationRemovesNothingWhenItEnds)
{
    std::vector<Continuation<void>> held;
    const auto stale = ask("k", [this, &held]() -> Task<qint64> {
        ++computations;
        // Suspends until the test resumes it, so cancellation alone does not end this computation.
        co_await withCheckedContinuation<void>([&held](Continuation<void> continuation) { held.push_back(continuation); });
        co_return 1;
    });
    test::settle();
    cache.invalidate();
    const auto fresh = ask("k", counting(2));
    test::settle();
    for (const auto& continuation : std::exchange(held, {}))
        continuation.resume();
    EXPECT_TRUE(failsWith<CancellationError>(stale));

    // Asked after the stale computation ended but while the fresh one still sleeps. Had the stale
    // one cleared the key's running entry, this would start a third computation and return 3.
    const auto joiner = ask("k", counting(3));
    finishComputations();
    EXPECT_EQ(test::run(fresh.value()), 2);
    EXPECT_EQ(test::run(joiner.value()), 2);
    EXPECT_EQ(cache.storedValue("k"), 2);
    EXPECT_EQ(computations, 2);
}

} // namespace
} // namespace lv
