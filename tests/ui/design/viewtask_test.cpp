/*
 * Follows a view task through showing, hiding, new keys, minimising and destruction. The fixture's
 * body notes its key on starting and again on cancellation, so two lists tell the whole course of
 * the runs. Starts and cancellations take effect on later turns of the event loop, which is why
 * the tests settle before they read the lists.
 */
#include "ui/design/viewtask.h"

#include "platform/async/manualclock.h"
#include "support/asynctest.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace lv {
namespace {

// Each run of the body records its key, then waits on the manual clock until cancelled.
class ViewTaskTest : public ::testing::Test {
protected:
    // Cancelled bodies end on a later turn, while the records are still here.
    void TearDown() override { test::settle(); }

    ViewTask<int>::Body body()
    {
        return [this](int key) -> Task<void> {
            started << key;
            try {
                // No test here advances this clock, so the sleep ends through cancellation alone.
                co_await clock.sleepFor(3600);
            } catch (const CancellationError&) {
                cancelled << key;
            }
        };
    }

    QList<int> started;
    QList<int> cancelled;
    ManualClock clock{Date(0)};
    QWidget view;
};

TEST_F(ViewTaskTest, StartsOnShowRestartsOnANewKeyAndIsCancelledOnHide)
{
    ViewTask<int> task(&view, body());
    task.setKey(1);
    test::settle();
    EXPECT_TRUE(started.isEmpty());

    view.show();
    test::settle();
    EXPECT_EQ(started, QList<int>{1});
    // Setting the key it already has does not restart the body.
    task.setKey(1);
    test::settle();
    EXPECT_EQ(started, QList<int>{1});

    task.setKey(2);
    test::settle();
    EXPECT_EQ(started, (QList<int>{1, 2}));
    EXPECT_EQ(cancelled, QList<int>{1});

    view.hide();
    test::settle();
    EXPECT_EQ(cancelled, (QList<int>{1, 2}));
    // A key set while the view is hidden starts nothing but is kept, and the next show runs with
    // it.
    task.setKey(3);
    test::settle();
    EXPECT_EQ(started, (QList<int>{1, 2}));

    view.show();
    test::settle();
    EXPECT_EQ(started, (QList<int>{1, 2, 3}));
}

TEST_F(ViewTaskTest, MinimisingAndRestoringTheWindowLeavesItsViewsTasksRunning)
{
    auto* inner = new QWidget(&view);
    ViewTask<int> outerTask(&view, body());
    ViewTask<int> innerTask(inner, body());
    outerTask.setKey(1);
    innerTask.setKey(2);
    view.show();
    test::settle();
    // Children are shown before their window.
    ASSERT_EQ(started, (QList<int>{2, 1}));

    view.setWindowState(Qt::WindowMinimized);
    test::settle();
    view.setWindowState(Qt::WindowNoState);
    test::settle();
    EXPECT_EQ(started, (QList<int>{2, 1}));
    EXPECT_TRUE(cancelled.isEmpty());
    EXPECT_TRUE(outerTask.isRunning());
    EXPECT_TRUE(innerTask.isRunning());

    // An explicit hide, unlike minimising, does cancel. Key 1 is missing from the list, so the
    // outer task was not touched.
    inner->hide();
    test::settle();
    EXPECT_EQ(cancelled, QList<int>{2});
}

TEST_F(ViewTaskTest, DestructionCancelsTheRunningTask)
{
    view.show();
    {
        ViewTask<int> task(&view, body());
        task.setKey(7);
        test::settle();
        ASSERT_TRUE(task.isRunning());
    }
    test::settle();
    EXPECT_EQ(cancelled, QList<int>{7});
}

TEST_F(ViewTaskTest, ABodyThatOutlivesItsViewFindsItGone)
{
    auto* owned = new QWidget;
    owned->show();
    std::optional<bool> viewWasThere;
    // QPointer turns null when its widget is deleted, so the body can ask after the view without
    // holding a dangling pointer.
    ViewTask<int> task(owned, [this, pointer = QPointer<QWidget>(owned), &viewWasThere](int) -> Task<void> {
        try {
            co_await clock.sleepFor(1);
        } catch (const CancellationError&) {
        }
        viewWasThere = !pointer.isNull();
    });
    task.setKey(1);
    test::settle();
    // The task object outlives the widget it watches, and the deletion has to cancel the body,
    // since the clock stands still.
    delete owned;
    test::settle();
    // The optional tells a body that ran on and found no view from one that never got that far.
    EXPECT_EQ(viewWasThere, false);
}

} // namespace
} // namespace lv
