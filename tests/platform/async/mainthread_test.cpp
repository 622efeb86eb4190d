#include "platform/async/mainthread.h"
#include "support/asynctest.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace lv {
namespace {

TEST(MainThreadTest, PostedWorkKeepsPostingOrderInsideANestedLoop)
{
    QList<QString> trail;
    postToMainThread([&] {
        trail.append(QStringLiteral("A"));
        postToMainThread([&] { trail.append(QStringLiteral("C")); });
        while (!trail.contains(QStringLiteral("C")))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    postToMainThread([&] { trail.append(QStringLiteral("B")); });
    test::settle();
    EXPECT_EQ(trail, (QList<QString>{"A", "B", "C"}));
}

TEST(MainThreadTest, ALongRunOfPostedWorkLetsTimersIn)
{
    constexpr int count = 30;
    int ran = 0;
    int ranWhenTheTimerFired = -1;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { ranWhenTheTimerFired = ran; });
    timer.start(0);
    for (int i = 0; i < count; ++i) {
        postToMainThread([&] {
            // Work that keeps the main thread for a millisecond.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            while (std::chrono::steady_clock::now() < end) {
            }
            ++ran;
        });
    }
    test::settle();
    EXPECT_EQ(ran, count);
    EXPECT_GE(ranWhenTheTimerFired, 0);
    EXPECT_LT(ranWhenTheTimerFired, count);
}

} // namespace
} // namespace lv
