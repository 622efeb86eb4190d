/*
 * Checks a watchdog that times each turn of the main loop, counts turns by length and logs the
 * long ones. The fixture's tests steer loop and clock by hand: wakeUp opens a turn, fallAsleep
 * closes it, and the amount added to uptime in between is its duration. Stopping the watchdog
 * closes a turn still open and logs the totals. The last test uses the real GLib loop and clock
 * instead.
 */
#include "export/exportrunwatchdog.h"

#include "manualmainloopactivityobserver.h"

#include "platform/async/glibmainloopactivityobserver.h"
#include "platform/core/logger.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace lv {
namespace {

QStringList runLog()
{
    QStringList messages;
    for (const LogEntry& entry : Logger::recentEntries()) {
        if (entry.category == "Export.Run")
            messages << entry.message;
    }
    return messages;
}

class ExportRunWatchdogTest : public ::testing::Test {
protected:
    // The log outlives a single test, so entries left by earlier ones are cleared first.
    ExportRunWatchdogTest() { Logger::clearRecentEntries(); }

    std::unique_ptr<ExportRunWatchdog> makeWatchdog(bool enabled = true, bool watchable = true)
    {
        // The watchdog takes ownership, and observer keeps a plain pointer to steer it, valid only
        // while the returned watchdog lives.
        auto manual = std::make_unique<test::ManualMainLoopActivityObserver>(watchable);
        observer = manual.get();
        return std::make_unique<ExportRunWatchdog>(enabled, measurements, std::move(manual), [this] { return uptime; });
    }

    // One turn of the loop: wakes at the current uptime, sleeps again after duration.
    void turn(quint64 duration)
    {
        observer->wakeUp();
        uptime += duration;
        observer->fallAsleep();
        // One second asleep is far above the 100 ms limit, so sleep counted by mistake would show
        // in the counts.
        uptime += 1'000'000'000;
    }

    quint64 uptime = 5'000'000'000;
    QStringList lines;
    // Declared after uptime and lines, so both exist before its callbacks can use them.
    std::shared_ptr<ExportMeasurements> measurements =
        ExportMeasurements::create(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
            [this] { return uptime; }, [this](const QString& line) { lines << line; });
    test::ManualMainLoopActivityObserver* observer = nullptr;
};

// The counts are cumulative and the limits strict: 16,000,000 ns counts nowhere, one nanosecond
// more counts as over 16 ms, and 150 ms counts in all three.
struct TurnCase {
    const char* name;
    quint64 duration;
    ExportRunWatchdog::TurnCounts counts;
    bool measured;
    QString longTurn;
};

class WatchdogTurnTest : public ExportRunWatchdogTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(WatchdogTurnTest, CountsLogsAndMeasuresATurnByItsLength)
{
    measurements->runBegin(false, false);
    lines.clear();
    auto watchdog = makeWatchdog();
    watchdog->start();
    // Ends the turn in which start was called, so the 3 seconds that follow are sleep.
    observer->fallAsleep();

    uptime += 3'000'000'000;
    turn(GetParam().duration);
    watchdog->stop();

    EXPECT_EQ(watchdog->counts(), GetParam().counts);
    // The trailing comma ends the number; without it, a longer duration beginning with the same
    // digits would match too.
    const QString event = QStringLiteral(R"("durationNs":%1,)").arg(GetParam().duration);
    EXPECT_EQ(lines.filter(event).size(), GetParam().measured ? 1 : 0);
    const QStringList longTurns = runLog().filter("long turn");
    EXPECT_EQ(longTurns, GetParam().longTurn.isEmpty() ? QStringList() : QStringList{GetParam().longTurn});
}

INSTANTIATE_TEST_SUITE_P(Durations, WatchdogTurnTest,
    ::testing::Values(TurnCase{"exactly16ms", 16'000'000, {0, 0, 0}, false, {}},
        TurnCase{"oneNanosecondMore", 16'000'001, {1, 0, 0}, true, {}},
        TurnCase{"forty", 40'000'000, {1, 1, 0}, true, {}},
        TurnCase{"exactly100ms", 100'000'000, {1, 1, 0}, true, {}},
        TurnCase{"hundredFifty", 150'000'000, {1, 1, 1}, true, "Main-thread watchdog long turn duration=150.00ms"},
        TurnCase{"rounded", 123'456'789, {1, 1, 1}, true, "Main-thread watchdog long turn duration=123.46ms"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportRunWatchdogTest, StopDuringALongTurnCountsItBeforeTheSummary)
{
    auto watchdog = makeWatchdog();
    watchdog->start();
    turn(40'000'000);
    // This turn gets no fallAsleep, so stop must close it. With the earlier 40 ms turn that makes
    // 2 over 16 ms, 2 over 33 ms and 1 over 100 ms.
    observer->wakeUp();
    uptime += 120'000'000;
    watchdog->stop();

    EXPECT_EQ(runLog(), (QStringList{"Main-thread watchdog long turn duration=120.00ms",
                            "Main-thread watchdog turns >16ms=2 >33ms=2 >100ms=1"}));
    EXPECT_FALSE(observer->isWatching());
}

TEST_F(ExportRunWatchdogTest, StartAndStopAreIdempotent)
{
    auto watchdog = makeWatchdog();
    watchdog->start();
    turn(40'000'000);
    // A second start must not reset the counts; only a start after a stop does.
    watchdog->start();
    EXPECT_EQ(observer->startCount, 1);
    EXPECT_EQ(watchdog->counts().over33, 1);

    watchdog->stop();
    watchdog->stop();
    EXPECT_EQ(runLog().filter("turns").size(), 1);

    watchdog->start();
    EXPECT_EQ(watchdog->counts(), ExportRunWatchdog::TurnCounts{});
}

TEST_F(ExportRunWatchdogTest, TheTimeAsleepNeverCounts)
{
    auto watchdog = makeWatchdog();
    watchdog->start();
    observer->fallAsleep();
    uptime += 500'000'000;
    // No wakeUp came since the last fallAsleep, so no turn is open and the 500 ms belong to none.
    observer->fallAsleep();
    watchdog->stop();

    EXPECT_EQ(watchdog->counts(), ExportRunWatchdog::TurnCounts{});
}

TEST_F(ExportRunWatchdogTest, ADisabledWatchdogInstallsAndLogsNothing)
{
    auto watchdog = makeWatchdog(false);
    watchdog->start();
    watchdog->stop();

    EXPECT_EQ(observer->startCount, 0);
    EXPECT_TRUE(runLog().isEmpty());
}

TEST_F(ExportRunWatchdogTest, OutsideAMeasuredRunTurnsAreCountedButNotMeasured)
{
    auto watchdog = makeWatchdog();
    lines.clear();
    watchdog->start();
    turn(150'000'000);
    watchdog->stop();

    EXPECT_EQ(watchdog->counts().over100, 1);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(ExportRunWatchdogTest, AnUnwatchableLoopIsReportedOnce)
{
    auto watchdog = makeWatchdog(true, false);
    watchdog->start();
    watchdog->start();
    // Stays silent as well: no watch began, so there are no totals to log.
    watchdog->stop();

    EXPECT_FALSE(watchdog->isWatching());
    EXPECT_EQ(runLog(), QStringList{"Main-thread watchdog cannot watch the main loop: it does not run on GLib"});
}

TEST(ExportRunWatchdogOnTheMainLoopTest, AStalledMainThreadLogsOneLongTurn)
{
    Logger::clearRecentEntries();
    ExportRunWatchdog watchdog(true, {}, std::make_unique<GLibMainLoopActivityObserver>(), uptimeNanoseconds);
    watchdog.start();
    ASSERT_TRUE(watchdog.isWatching());

    QEventLoop loop;
    // Spinning for 120 ms keeps the loop from going back to sleep, which makes one turn longer
    // than 100 ms.
    QTimer::singleShot(0, [] {
        QElapsedTimer stall;
        stall.start();
        while (stall.elapsed() < 120) {
        }
    });
    // Leaves time after the stall for the loop to sleep and close the long turn before stop.
    QTimer::singleShot(250, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    watchdog.stop();

    EXPECT_EQ(runLog().filter("long turn").size(), 1);
    EXPECT_EQ(watchdog.counts().over100, 1);
}

} // namespace
} // namespace lv
