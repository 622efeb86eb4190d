/*
 * Ends the serial queues while one closure is blocked and another waits behind it, then offers
 * more work. What was already held must run in order; later work is refused.
 */
#include "platform/async/serialqueue.h"
#include "platform/core/error.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

namespace lv {
namespace {

// As at the end of the process: a queue still holds a closure in flight and one behind it.
TEST(SerialQueueEndAllTest, RunsWhatTheQueuesHoldToTheEndAndNothingHandedOverAfter)
{
    SerialQueue queue(QStringLiteral("com.lumvale.app.ending"));
    std::promise<void> started;
    std::promise<void> release;
    QStringList trail;
    queue.async([&, released = release.get_future().share()] {
        started.set_value();
        released.wait();
        trail.append(QStringLiteral("in flight"));
    });
    queue.async([&] { trail.append(QStringLiteral("queued")); });
    // Without this wait endAll() could begin before the first closure had started, and nothing
    // would be in flight.
    started.get_future().wait();
    std::thread releaser([&] { release.set_value(); });
    SerialQueue::endAll(std::chrono::seconds(10));
    releaser.join();
    EXPECT_EQ(trail, (QStringList{QStringLiteral("in flight"), QStringLiteral("queued")}));

    bool ranAfter = false;
    auto captured = std::make_shared<int>();
    const std::weak_ptr<int> watch = captured;
    // The move leaves the closure as sole owner of the int, so an expired weak_ptr shows that the
    // closure was destroyed, not just left unrun.
    queue.async([&ranAfter, captured = std::move(captured)] { ranAfter = true; });
    EXPECT_TRUE(watch.expired()) << "a closure handed over after the end is dropped at once";
    EXPECT_THROW(queue.sync([] {}), CancellationError);
    EXPECT_FALSE(ranAfter);
    EXPECT_EQ(trail.size(), 2);
}

} // namespace
} // namespace lv
