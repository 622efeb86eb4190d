/*
 * Drives the status rows with a clock and tickers that the tests control, so relative times can be
 * checked exactly without waiting. A test hands each row its ticker but keeps a raw pointer to it,
 * moves the fixture's time forward, and then fires a tick to make the row read the clock again.
 */
#include "manualticker.h"
#include "support/asynctest.h"
#include "ui/settings/lastcatchuprow.h"
#include "ui/settings/lastreconciledrow.h"
#include "ui/settings/lastrunrow.h"
#include "ui/settings/statussummaryrow.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

class StatusRowsTest : public ::testing::Test {
protected:
    // The expected texts hold English forms such as "sec." and "hr.", so the locale is fixed
    // before a row is made.
    void SetUp() override { QLocale::setDefault(QLocale(u"en_US"_qs)); }
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    StatusRow::Now clock()
    {
        // Captures the fixture and not the value, so a row sees later changes to now.
        return [this] { return now; };
    }

    Date now{750000000};
};

TEST_F(StatusRowsTest, TheStatusCountsDownOnEachTickOnlyWhileShown)
{
    auto ticker = std::make_unique<ManualTicker>();
    // The row takes over the ticker, so this pointer is for use only while the row lives.
    ManualTicker* ticks = ticker.get();
    StatusSummaryRow row(clock(), std::move(ticker));
    row.setState(AutoSyncState::scheduled(AutoSyncReason::photosChanged, now.addingSeconds(27)));
    EXPECT_EQ(row.text(), u"Run scheduled"_qs);
    EXPECT_EQ(row.captionText(), u"library changed — fires in 27s"_qs);
    EXPECT_FALSE(ticks->running);
    row.show();
    EXPECT_TRUE(ticks->running);
    // The run is due 27 seconds after the first now, so one second later the tick leaves 26.
    now = now.addingSeconds(1);
    ticks->tick();
    EXPECT_EQ(row.captionText(), u"library changed — fires in 26s"_qs);
    row.hide();
    EXPECT_FALSE(ticks->running);

    row.setState(AutoSyncState::idle());
    EXPECT_EQ(row.text(), u"Up to date"_qs);
    EXPECT_EQ(row.captionText(), QString());
}

TEST_F(StatusRowsTest, TheLastUpdateReadsCheckingUntilADateArrivesThenAgesWithTheTicks)
{
    auto ticker = std::make_unique<ManualTicker>();
    ManualTicker* ticks = ticker.get();
    LastReconciledRow row(clock(), std::move(ticker));
    row.show();
    EXPECT_EQ(row.text(), u"Checking…"_qs);
    // A tick without a date must not turn the placeholder into an age.
    ticks->tick();
    EXPECT_EQ(row.text(), u"Checking…"_qs);
    row.setTimestamp(now.addingSeconds(-30));
    EXPECT_EQ(row.text(), u"Last updated 30 sec. ago"_qs);
    // The age becomes 30 + 120 = 150 seconds, and the odd half minute is dropped in "2 min.".
    now = now.addingSeconds(120);
    ticks->tick();
    EXPECT_EQ(row.text(), u"Last updated 2 min. ago"_qs);
}

TEST_F(StatusRowsTest, TheLastRunAndCatchUpRowsShowTheirSummariesAndAgeWithTheTicks)
{
    auto runTicker = std::make_unique<ManualTicker>();
    ManualTicker* runTicks = runTicker.get();
    LastRunRow run(clock(), std::move(runTicker));
    run.show();
    ExportRunSummary summary;
    summary.endedAt = now.addingSeconds(-5);
    summary.completedCount = 3;
    summary.failedCount = 1;
    summary.result = ExportRunResult::interrupted;
    run.setSummary(summary);
    EXPECT_EQ(run.text(), u"Last run 5 sec. ago"_qs);
    EXPECT_EQ(run.captionText(), u"3 exported, 1 failed (interrupted)"_qs);
    EXPECT_TRUE(runTicks->running);
    // The age is now 3 * 3600 + 5 = 10805 seconds; the 5 left over do not show.
    now = now.addingSeconds(3 * 3600);
    runTicks->tick();
    EXPECT_EQ(run.text(), u"Last run 3 hr. ago"_qs);

    auto ticker = std::make_unique<ManualTicker>();
    ManualTicker* ticks = ticker.get();
    LastCatchUpRow catchUp(clock(), std::move(ticker));
    catchUp.show();
    catchUp.setSummary({now.addingSeconds(-30.1), now.addingSeconds(-30), u"startup"_qs,
                        PhotoLibraryPersistentChangeAdapter::CatchUpSummary::EmittedChanges{1}});
    EXPECT_EQ(catchUp.captionText(), u"Library checked 30 sec. ago: 1 change to export"_qs);
    now = now.addingSeconds(120);
    ticks->tick();
    EXPECT_EQ(catchUp.captionText(), u"Library checked 2 min. ago: 1 change to export"_qs);
}

} // namespace
} // namespace lv::test
