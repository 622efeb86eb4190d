#include "platform/async/mainthread.h"
#include "platform/async/mainthreadslice.h"
#include "support/asynctest.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>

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

// Work that keeps the main thread for a millisecond.
void holdTheThreadAMillisecond()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < end) {
    }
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
            holdTheThreadAMillisecond();
            ++ran;
        });
    }
    test::settle();
    EXPECT_EQ(ran, count);
    EXPECT_GE(ranWhenTheTimerFired, 0);
    EXPECT_LT(ranWhenTheTimerFired, count);
}

// A timer always due keeps the loop's timers ready in every turn, the case in which
// a slice started by the wake and one continued by a timer could meet in one turn.
TEST(MainThreadTest, OneTurnOfTheLoopRunsAtMostOneSliceOfPostedWork)
{
    constexpr int count = 40;
    // Each function holds the thread for at least a millisecond.
    const int perSlice = int(detail::mainThreadSliceBudget.count());
    QList<int> order;
    QTimer alwaysDue;
    alwaysDue.start(0);
    for (int i = 0; i < count; ++i) {
        postToMainThread([&order, i] {
            holdTheThreadAMillisecond();
            order.append(i);
        });
    }
    int mostInOneTurn = 0;
    for (int turn = 0; turn < 20 * count && order.size() < count; ++turn) {
        const qsizetype before = order.size();
        QCoreApplication::processEvents();
        mostInOneTurn = std::max(mostInOneTurn, int(order.size() - before));
    }
    EXPECT_LE(mostInOneTurn, perSlice);
    QList<int> inPostingOrder(count);
    std::iota(inPostingOrder.begin(), inPostingOrder.end(), 0);
    EXPECT_EQ(order, inPostingOrder);
}

} // namespace
} // namespace lv
