/*
 * Checks an observer that puts its own poll function into GLib's default main context and reports
 * beforeWaiting and afterWaiting around a poll that may block. Some tests call the installed
 * function directly, another lets a Qt event loop do it. The poll function belongs to the whole
 * process, hence the checks that a second observer is refused and that stop() puts the old
 * function back.
 */
#include "platform/async/glibmainloopactivityobserver.h"

#include <QEventLoop>
#include <QList>
#include <QTimer>

#include <glib.h>
#include <gtest/gtest.h>

namespace lv {
namespace {

using Activity = MainLoopActivityObserver::Activity;

class GLibMainLoopActivityObserverTest : public ::testing::Test {
protected:
    bool start()
    {
        return observer.start([this](Activity activity) { activities.append(activity); });
    }

    // Calls whichever function is installed at that moment, with no descriptors, so the timeout
    // alone decides whether it may block.
    static gint poll(gint timeout)
    {
        return g_main_context_get_poll_func(g_main_context_default())(nullptr, 0, timeout);
    }

    // Read while the fixture is built, before start() can replace the function.
    GPollFunc original = g_main_context_get_poll_func(g_main_context_default());
    GLibMainLoopActivityObserver observer;
    QList<Activity> activities;
};

TEST_F(GLibMainLoopActivityObserverTest, APollThatMayBlockIsASleepAndAZeroTimeoutIsNot)
{
    ASSERT_TRUE(start());

    poll(0);
    EXPECT_TRUE(activities.isEmpty());
    poll(1);
    EXPECT_EQ(activities, (QList<Activity>{Activity::beforeWaiting, Activity::afterWaiting}));
}

TEST_F(GLibMainLoopActivityObserverTest, TheRealLoopSleepsAndWakesInTurn)
{
    ASSERT_TRUE(start());
    QEventLoop loop;
    // With nothing due for 5 ms the loop has to sleep at least once. This needs a Qt event
    // dispatcher that runs on GLib's default context.
    QTimer::singleShot(5, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    observer.stop();

    ASSERT_GE(activities.size(), 2);
    for (qsizetype i = 0; i < activities.size(); ++i)
        EXPECT_EQ(activities[i], i % 2 == 0 ? Activity::beforeWaiting : Activity::afterWaiting);
}

TEST_F(GLibMainLoopActivityObserverTest, StopRestoresThePreviousPollFunctionAndSilencesTheCallback)
{
    ASSERT_TRUE(start());
    EXPECT_NE(g_main_context_get_poll_func(g_main_context_default()), original);

    observer.stop();
    // A repeated stop() must leave the restored function in place.
    observer.stop();
    poll(1);

    EXPECT_EQ(g_main_context_get_poll_func(g_main_context_default()), original);
    EXPECT_TRUE(activities.isEmpty());
}

TEST_F(GLibMainLoopActivityObserverTest, OneObserverWatchesAtATime)
{
    ASSERT_TRUE(start());
    GLibMainLoopActivityObserver second;
    EXPECT_FALSE(second.start([](Activity) {}));

    observer.stop();
    EXPECT_TRUE(second.start([](Activity) {}));
}

} // namespace
} // namespace lv
