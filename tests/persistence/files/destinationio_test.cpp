/*
 * Checks an executor that runs closures one at a time away from the main thread and hands each
 * result or error back to the awaiting task. Most tests spawn tasks that call run, then await them
 * through test::run. Promises and sleeps set up the timing that would show overlapping or blocked
 * closures.
 */
#include "persistence/files/destinationio.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace lv {
namespace {

using namespace std::chrono_literals;

// Has its own type, so the catch below shows that the error arrives as it was thrown and not as a
// base class copy.
class SampleError : public ErrorBase<SampleError> {
public:
    SampleError()
        : ErrorBase(QString::fromLatin1(kExportErrorDomain), 5, QStringLiteral("sample"), QStringLiteral("/x"))
    {
    }
};

TEST(DestinationIOTest, RunsOneClosureAtATimeInSubmissionOrder)
{
    DestinationIO io(QString::fromLatin1(DestinationIO::kDestinationQueueLabel));
    std::mutex mutex;
    QStringList events;
    const auto note = [&](const QString& event) {
        const std::lock_guard lock(mutex);
        events.append(event);
    };
    QList<TaskHandle<int>> handles;
    for (int index = 0; index < 3; ++index) {
        handles.append(spawn([&io, &note, index]() -> Task<int> {
            return io.run([&note, index] {
                note(QStringLiteral("start %1").arg(index));
                // The first closure is the slowest, so if runs overlapped, "start 1" would come
                // before "end 0".
                std::this_thread::sleep_for(index == 0 ? 50ms : 1ms);
                note(QStringLiteral("end %1").arg(index));
                return index * 10;
            });
        }));
    }
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(test::run(handles[index].value()), index * 10);
    // Read without the lock: each value has been awaited, so no closure is still writing.
    EXPECT_EQ(events, QStringList({"start 0", "end 0", "start 1", "end 1", "start 2", "end 2"}));
}

TEST(DestinationIOTest, ThrownErrorReachesTheCallerUnchanged)
{
    DestinationIO io(QStringLiteral("io-errors"));
    try {
        // The return type is spelled out because a closure that only throws would be deduced as
        // void.
        test::run(io.run([]() -> QString { throw SampleError(); }));
        FAIL() << "no error";
    } catch (const SampleError& error) {
        EXPECT_EQ(error.domain(), QLatin1String(kExportErrorDomain));
        EXPECT_EQ(error.code(), 5);
        EXPECT_EQ(error.path(), std::optional<QString>(QStringLiteral("/x")));
    }
    EXPECT_FALSE(test::run(io.run([] { return isMainThread(); })));
    test::run(io.run([] {}));
}

TEST(DestinationIOTest, CancelledCallerStillGetsTheResult)
{
    DestinationIO io(QStringLiteral("io-cancel"));
    std::promise<void> release;
    auto gate = release.get_future().share();
    // Holds the executor until the gate opens, so the second closure is still waiting in line when
    // its caller is cancelled.
    auto blocker = spawn([&io, gate]() -> Task<void> { return io.run([gate] { gate.wait(); }); });
    auto waiting = spawn([&io]() -> Task<int> { return io.run([] { return 42; }); });
    test::settle();
    waiting.cancel();
    release.set_value();
    EXPECT_EQ(test::run(waiting.value()), 42);
    test::run(blocker.value());
}

TEST(DestinationIOTest, TwoExecutorsRunInParallel)
{
    DestinationIO destination(QString::fromLatin1(DestinationIO::kDestinationQueueLabel));
    DestinationIO reader(QString::fromLatin1(DestinationIO::kPhotoLibraryReaderQueueLabel));
    EXPECT_EQ(reader.label(), QStringLiteral("com.lumvale.app.photokit-reader"));
    std::promise<void> signal;
    auto signalled = signal.get_future();
    // Each closure waits for the other; only overlapping runs let both finish in time.
    std::promise<void> back;
    auto answered = back.get_future();
    // A std::future can only be moved, so a shared pointer lets the closure be copied.
    auto first = spawn([&, future = std::make_shared<std::future<void>>(std::move(signalled))]() -> Task<bool> {
        return destination.run([&back, future] {
            back.set_value();
            return future->wait_for(5s) == std::future_status::ready;
        });
    });
    // The first closure sets back and waits for signal; this one waits for back and then sets
    // signal. On one shared thread the first would wait its 5 seconds in vain and return false.
    auto second = spawn([&, future = std::make_shared<std::future<void>>(std::move(answered))]() -> Task<bool> {
        return reader.run([&signal, future] {
            const bool ready = future->wait_for(5s) == std::future_status::ready;
            signal.set_value();
            return ready;
        });
    });
    EXPECT_TRUE(test::run(first.value()));
    EXPECT_TRUE(test::run(second.value()));
}

} // namespace
} // namespace lv
