/*
 * Drives a notifier on a manual clock and counts its publications. The first change opens a
 * window, later changes inside it add nothing, flushNow publishes without waiting, and destroying
 * the notifier drops what was scheduled.
 */
#include "persistence/recordstore/recordstorechangenotifier.h"
#include "platform/async/manualclock.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

class RecordStoreChangeNotifierTest : public ::testing::Test {
protected:
    void advance(double seconds)
    {
        clock->advance(seconds);
        test::settle();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    int published = 0;
    // Declared last because its initialiser uses clock and its callback writes published.
    std::unique_ptr<RecordStoreChangeNotifier> notifier =
        std::make_unique<RecordStoreChangeNotifier>(clock, [this] { ++published; });
};

// Changes come at 0 and 0.1 s. Nothing is out at 0.1999 s and one publication is by 0.2001 s, so
// the second change does not extend the window.
TEST_F(RecordStoreChangeNotifierTest, FirstChangeOpensAFixedWindow)
{
    notifier->noteChange();
    test::settle();
    advance(0.1);
    notifier->noteChange();
    advance(0.0999);
    EXPECT_EQ(published, 0);
    advance(0.0002);
    EXPECT_EQ(published, 1);
    advance(0.5);
    EXPECT_EQ(published, 1);
}

TEST_F(RecordStoreChangeNotifierTest, ContinuousChangesPublishOncePerWindow)
{
    for (int step = 0; step < 10; ++step) {
        notifier->noteChange();
        test::settle();
        advance(0.05);
    }
    EXPECT_EQ(published, 2);
}

TEST_F(RecordStoreChangeNotifierTest, FlushNowPublishesAtOnceAndDropsTheScheduledPublication)
{
    notifier->flushNow();
    EXPECT_EQ(published, 1);
    notifier->noteChange();
    test::settle();
    notifier->flushNow();
    EXPECT_EQ(published, 2);
    advance(1);
    EXPECT_EQ(published, 2);
}

TEST_F(RecordStoreChangeNotifierTest, NothingIsPublishedOnceTheNotifierIsGone)
{
    notifier->noteChange();
    test::settle();
    notifier.reset();
    advance(1);
    EXPECT_EQ(published, 0);
}

} // namespace
} // namespace lv
