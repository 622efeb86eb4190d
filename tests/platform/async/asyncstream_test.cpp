/*
 * Exercises AsyncStream from both ends: make() hands out a stream that a task reads with next()
 * and a continuation that the producer feeds with yield() and ends with finish(). The tests vary
 * the order of those calls and compare what each side sees: the YieldResult of a yield, the values
 * and errors that reach the consumer, and the Termination passed to the callback. Where the
 * consumer has to be waiting already, it is spawned and test::settle() lets it reach next() before
 * the producer acts.
 */
#include "platform/async/asyncstream.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

#include <thread>

namespace lv {
namespace {

using IntStream = AsyncStream<int>;
using YieldResult = IntStream::YieldResult;
using Termination = IntStream::Termination;

// Reads until next() gives an empty optional. The loop tests the optional and not the int, so an
// element 0 does not end it. The stream is held by reference and must outlive the task; an error
// from next() leaves through this coroutine and the values read so far are lost.
Task<QList<int>> drain(const IntStream& stream)
{
    QList<int> values;
    while (const auto value = co_await stream.next())
        values.append(*value);
    co_return values;
}

TEST(AsyncStreamTest, BufferingPolicyDecidesWhatAnEarlyProducerKeeps)
{
    const struct {
        const char* name;
        BufferingPolicy policy;
        QList<YieldResult> results;
        QList<int> received;
    } cases[] = {
        {"unbounded", BufferingPolicy::unbounded(), QList<YieldResult>(5, YieldResult::enqueued), {1, 2, 3, 4, 5}},
        {"newest",
         BufferingPolicy::bufferingNewest(2),
         {YieldResult::enqueued, YieldResult::enqueued, YieldResult::dropped, YieldResult::dropped,
          YieldResult::dropped},
         {4, 5}},
        {"oldest",
         BufferingPolicy::bufferingOldest(2),
         {YieldResult::enqueued, YieldResult::enqueued, YieldResult::dropped, YieldResult::dropped,
          YieldResult::dropped},
         {1, 2}},
        {"none", BufferingPolicy::bufferingNewest(0), QList<YieldResult>(5, YieldResult::dropped), {}},
    };
    // All five yields happen before anybody reads, so the policy alone decides. With newest(2), 3
    // pushes out 1, 4 pushes out 2 and 5 pushes out 3, which leaves 4 and 5. With oldest(2) it is
    // 3, 4 and 5 that are lost. Both report dropped, so that result means an element was lost, not
    // necessarily the one just yielded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [stream, continuation] = IntStream::make(c.policy);
        QList<YieldResult> results;
        for (int i = 1; i <= 5; ++i)
            results.append(continuation.yield(i));
        // The continuation is still alive during the drain, so without this call drain() would
        // empty the buffer and then wait forever.
        continuation.finish();
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(test::run(drain(stream)), c.received);
    }
}

TEST(AsyncStreamTest, AWaitingConsumerGetsEachElementEvenWithoutABuffer)
{
    // With room for no elements, a yield succeeds only by handing its value straight to a waiting
    // next(); the "none" case above shows the same policy dropping everything when nobody waits.
    auto [stream, continuation] = IntStream::make(BufferingPolicy::bufferingNewest(0));
    const auto consumer = spawn([&]() -> Task<QList<int>> { co_return co_await drain(stream); });
    for (int i = 1; i <= 3; ++i) {
        // Lets the consumer take the previous value and wait in next() again. Without this turn
        // the following yield could find no waiter and be dropped.
        test::settle();
        EXPECT_EQ(continuation.yield(i), YieldResult::enqueued);
    }
    test::settle();
    continuation.finish();
    EXPECT_EQ(test::run(consumer.value()), (QList<int>{1, 2, 3}));
}

TEST(AsyncStreamTest, ProducerErrorArrivesAfterTheBufferedElementsOnce)
{
    auto [stream, continuation] = IntStream::make();
    continuation.yield(1);
    continuation.finish(Error(QStringLiteral("Test"), 9, QStringLiteral("Broken.")));
    // The trail records three reads: the buffered 1, then the error with its code 9, then an empty
    // optional. The last read proves that the error is handed over once and the stream is simply
    // at its end afterwards.
    const auto task = [&]() -> Task<QString> {
        QString trail = QString::number(*co_await stream.next());
        try {
            co_await stream.next();
        } catch (const Error& error) {
            trail += QStringLiteral(" error %1").arg(error.code());
        }
        trail += (co_await stream.next()) ? QStringLiteral(" more") : QStringLiteral(" end");
        co_return trail;
    };
    EXPECT_EQ(test::run(task()), QStringLiteral("1 error 9 end"));
}

// Ways the consumer ends a stream while it waits in next().
struct ConsumerEnd {
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    std::function<void(std::optional<IntStream>&, const TaskHandle<>&)> end;
};

class ConsumerEndTest : public testing::TestWithParam<ConsumerEnd> {};

TEST_P(ConsumerEndTest, RunsOnTerminationOnceAndStopsTheProducer)
{
    auto [made, continuation] = IntStream::make();
    // Held in an optional so that the test can destroy the stream at a chosen moment.
    std::optional<IntStream> stream(std::move(made));
    QList<Termination> terminations;
    continuation.setOnTermination([&](Termination termination) { terminations.append(termination); });
    QString consumerOutcome;
    const auto consumer = spawn([&]() -> Task<> {
        // This reference points into the optional, so the stream may be reset only after the
        // consumer task has ended.
        const IntStream& s = *stream;
        try {
            const auto value = co_await s.next();
            consumerOutcome = value ? QStringLiteral("value") : QStringLiteral("end");
        } catch (const CancellationError&) {
            consumerOutcome = QStringLiteral("cancelled");
        }
    });
    // Parks the consumer in next(), so that the end arrives while it waits.
    test::settle();
    GetParam().end(stream, consumer);
    // No turn of the loop lies between the end and this yield: termination must already show when
    // the ending call returns.
    EXPECT_EQ(continuation.yield(1), YieldResult::terminated);
    test::run(consumer.value());
    // Dropping the stream and finishing it are two more ends. Neither may add to the list, which
    // must still hold the single cancelled from the first one.
    stream.reset();
    continuation.finish();
    test::settle();
    EXPECT_EQ(terminations, QList<Termination>{Termination::cancelled});
    // Cancelling the task also ends the wait with an empty optional; next() does not throw
    // CancellationError here.
    EXPECT_EQ(consumerOutcome, QStringLiteral("end"));
}

INSTANTIATE_TEST_SUITE_P(Ends, ConsumerEndTest,
                         testing::Values(ConsumerEnd{"Cancel", [](auto& stream, auto&) { stream->cancel(); }},
                                         ConsumerEnd{"CancelTheConsumingTask",
                                                     [](auto&, const auto& consumer) { consumer.cancel(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AsyncStreamTest, ALoopInAnAlreadyCancelledConsumerEndsQuietly)
{
    auto [stream, continuation] = IntStream::make();
    continuation.yield(1);
    const auto consumer = spawn([&]() -> Task<QList<int>> { co_return co_await drain(stream); });
    // Cancelled without a settle() after the spawn, so the consumer has not read yet. The buffered
    // 1 is not delivered, and drain() returns an empty list instead of throwing.
    consumer.cancel();
    EXPECT_EQ(test::run(consumer.value()), QList<int>{});
    EXPECT_EQ(continuation.yield(2), YieldResult::terminated);
}

TEST(AsyncStreamTest, DroppingTheStreamTerminatesIt)
{
    auto [made, continuation] = IntStream::make();
    std::optional<IntStream> stream(std::move(made));
    QList<Termination> terminations;
    continuation.setOnTermination([&](Termination termination) { terminations.append(termination); });
    stream.reset();
    EXPECT_EQ(continuation.yield(1), YieldResult::terminated);
    EXPECT_EQ(terminations, QList<Termination>{Termination::cancelled});
}

TEST(AsyncStreamTest, FinishingRunsOnTerminationOnceAndDroppingTheLastContinuationFinishes)
{
    QList<Termination> terminations;
    std::optional<IntStream> stream;
    {
        auto [made, continuation] = IntStream::make();
        stream.emplace(std::move(made));
        continuation.setOnTermination([&](Termination termination) { terminations.append(termination); });
        continuation.yield(3);
    }
    // The last continuation went away with the block above, which counts as a finish. The callback
    // has run although 3 is still in the buffer, and the drain below still receives it.
    EXPECT_EQ(terminations, QList<Termination>{Termination::finished});
    EXPECT_EQ(test::run(drain(*stream)), QList<int>{3});
    // The stream has already finished, so dropping it must not report a cancelled as well.
    stream.reset();
    EXPECT_EQ(terminations, QList<Termination>{Termination::finished});
}

TEST(AsyncStreamTest, ElementsFromAWorkerThreadArriveInOrder)
{
    auto [stream, continuation] = IntStream::make();
    // The thread gets its own copy while the test keeps the other one, so the end of the thread
    // does not drop the last continuation and finish() has to be called.
    std::thread producer([continuation = continuation] {
        for (int i = 0; i < 2000; ++i)
            continuation.yield(i);
        continuation.finish();
    });
    // Drains while the thread may still be yielding. The join follows because destroying a
    // joinable std::thread terminates the process.
    const auto received = test::run(drain(stream));
    producer.join();
    QList<int> expected(2000);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(received, expected);
}

} // namespace
} // namespace lv
