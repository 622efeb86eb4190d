/*
 * Steps a manual clock through the scheduler's 900-second rhythm and records the clock time of
 * each reconcile, so the tests compare exact seconds. Activations go through the notifier the
 * scheduler was given, and pending tasks are settled after each step or notification before
 * results are read.
 */
#include "persistence/autoexport/systemautosyncclock.h"
#include "photolibrary/applicationactivation.h"
#include "photolibrary/reconciliationscheduler.h"
#include "platform/async/manualclock.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

class ReconciliationSchedulerTest : public ::testing::Test {
protected:
    // Moves the clock to `seconds` after the start, in steps that let armed ticks re-arm.
    void advanceTo(double seconds)
    {
        test::settle();
        while (manual->now().secondsSinceReferenceDate() < seconds) {
            // The last step is cut to land exactly on the target: from 1000 to 1899 that is eight
            // steps of 100 and one of 99.
            manual->advance(std::min(100.0, seconds - manual->now().secondsSinceReferenceDate()));
            test::settle();
        }
    }
    void becomeActive()
    {
        activation.notifyBecameActive();
        test::settle();
    }

    std::shared_ptr<ManualClock> manual = std::make_shared<ManualClock>(Date(0));
    ApplicationActivation activation;
    QList<double> reconciledAt;
    ReconciliationScheduler scheduler{std::make_shared<SystemAutoSyncClock>(manual), 900.0,
                                      [this] { reconciledAt.append(manual->now().secondsSinceReferenceDate()); },
                                      &activation};
};

TEST_F(ReconciliationSchedulerTest, BecomingActiveReconcilesBesideTheTimerRhythm)
{
    scheduler.start();
    scheduler.start();
    advanceTo(100);
    becomeActive();
    advanceTo(1800);
    // The repeated start adds no second 900, and the activation at 100 does not push the next tick
    // to 1000.
    EXPECT_EQ(reconciledAt, (QList<double>{100, 900, 1800}));
}

TEST_F(ReconciliationSchedulerTest, StopCancelsTheTickAndTheObserverAndStartArmsAFreshDelay)
{
    scheduler.stop();
    scheduler.start();
    advanceTo(500);
    scheduler.stop();
    becomeActive();
    advanceTo(1000);
    EXPECT_TRUE(reconciledAt.isEmpty());
    scheduler.start();
    // Started again at 1000, the first tick is due at 1000 + 900 = 1900, so one second earlier
    // nothing may have run.
    advanceTo(1899);
    EXPECT_TRUE(reconciledAt.isEmpty());
    advanceTo(1900);
    EXPECT_EQ(reconciledAt, (QList<double>{1900}));
}

} // namespace
} // namespace lv
