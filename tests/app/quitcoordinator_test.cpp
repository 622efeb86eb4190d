/*
 * Drives QuitCoordinator over fake windows, a hand-run queue of delayed actions and a clock that
 * moves only as those actions run, so no test waits in real time. A quit enters by requestQuit,
 * which ends in the terminate callback, or by shouldDeferTermination, which answers through the
 * reply it was given. Attached sheets are asked to end first and are then re-checked on scheduled
 * turns until they are gone or the wait is given up.
 */
#include "app/quitcoordinator.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace lv {
namespace {

using namespace std::chrono_literals;

// A window or a sheet; a sheet asked to end detaches at once, or never.
struct FakeWindow {
    QString name;
    FakeWindow* sheet = nullptr;
    bool endsWhenAsked = true;
};

class QuitCoordinatorTest : public ::testing::Test {
protected:
    QuitCoordinator<FakeWindow>& coordinator()
    {
        // Built on first use and then kept, so the calls of one test, and the rows of a table,
        // reach the same coordinator and its drain state.
        if (!m_coordinator) {
            QuitCoordinator<FakeWindow>::Platform platform;
            platform.windows = [this] { return windows; };
            platform.attachedSheet = [](FakeWindow* window) { return window->sheet; };
            platform.endSheet = [this](FakeWindow* parent, FakeWindow* sheet) {
                ended << sheet->name;
                if (sheet->endsWhenAsked && parent->sheet == sheet)
                    parent->sheet = nullptr;
            };
            platform.terminate = [this] {
                // Counted before the nested request: were that request honoured, it would
                // terminate again and the count would pass 1.
                ++terminations;
                // A quit asked while terminating is ignored.
                m_coordinator->requestQuit();
            };
            platform.nextTurn = [this](double delay, std::function<void()> action) {
                delays << delay;
                turns.push_back({delay, std::move(action)});
            };
            platform.now = [this] { return now; };
            m_coordinator = std::make_unique<QuitCoordinator<FakeWindow>>(std::move(platform));
        }
        return *m_coordinator;
    }
    // Runs the scheduled turns, the clock advancing by each turn's delay.
    void runTurns(int limit = 100)
    {
        while (!turns.empty() && limit-- > 0) {
            // The turn is moved out and popped before it runs, since its action may schedule the
            // next one. A delay of 0.05 moves the clock by 50 ms, and the limit stops a chain that
            // keeps rescheduling itself.
            auto [delay, action] = std::move(turns.front());
            turns.pop_front();
            now += std::chrono::milliseconds(qint64(delay * 1000));
            action();
        }
    }
    std::function<void(bool)> recordReply()
    {
        return [this](bool answer) { replies.push_back(answer); };
    }

    QList<FakeWindow*> windows;
    QStringList ended;
    QList<double> delays;
    std::deque<std::pair<double, std::function<void()>>> turns;
    std::vector<bool> replies;
    int terminations = 0;
    std::chrono::steady_clock::time_point now{};

private:
    // Declared last and so destroyed first, while the lists and the clock its callbacks use still
    // exist.
    std::unique_ptr<QuitCoordinator<FakeWindow>> m_coordinator;
};

TEST_F(QuitCoordinatorTest, WithoutSheetsQuitTerminatesAtOnceAndTheSystemMayTerminateNow)
{
    FakeWindow main{u"main"_qs};
    windows = {&main};
    coordinator().requestQuit();
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(coordinator().shouldDeferTermination(recordReply()));
    EXPECT_TRUE(turns.empty());
    EXPECT_TRUE(replies.empty());
}

TEST_F(QuitCoordinatorTest, TheInnerSheetEndsBeforeTheOuterAndThenTheApplicationTerminates)
{
    FakeWindow inner{u"inner"_qs};
    FakeWindow outer{u"outer"_qs, &inner};
    FakeWindow first{u"first"_qs};
    FakeWindow second{u"second"_qs, &outer};
    windows = {&first, &second};
    coordinator().requestQuit();
    // Both sheets are asked within the call itself, yet termination waits for a turn, and the
    // second request meanwhile must not add another one.
    EXPECT_EQ(ended, (QStringList{u"inner"_qs, u"outer"_qs}));
    EXPECT_TRUE(coordinator().isDraining());
    coordinator().requestQuit();
    EXPECT_EQ(terminations, 0);
    runTurns();
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(coordinator().isDraining());
}

TEST_F(QuitCoordinatorTest, ASheetThatClosesLateIsAwaitedAndOneThatNeverClosesCancelsTheQuit)
{
    const struct {
        int closesAfterChecks;
        bool system;
        int terminations;
        std::vector<bool> replies;
    } rows[] = {
        {6, false, 1, {}},
        {6, true, 0, {true}},
        {1000, false, 0, {}},
        {1000, true, 0, {false}},
    };
    for (const auto& row : rows) {
        FakeWindow sheet{u"sheet"_qs, nullptr, false};
        FakeWindow main{u"main"_qs, &sheet};
        windows = {&main};
        terminations = 0;
        replies.clear();
        turns.clear();
        delays.clear();
        int checks = 0;
        if (row.system)
            EXPECT_TRUE(coordinator().shouldDeferTermination(recordReply()));
        else
            coordinator().requestQuit();
        while (!turns.empty()) {
            // With 6 the sheet goes just before the sixth turn. With 1000 the coordinator must
            // give up earlier and leave the queue empty, or the sheet would close and the quit
            // succeed.
            if (++checks >= row.closesAfterChecks)
                main.sheet = nullptr;
            runTurns(1);
        }
        EXPECT_EQ(terminations, row.terminations) << row.closesAfterChecks << row.system;
        EXPECT_EQ(replies, row.replies) << row.closesAfterChecks << row.system;
        // The re-checks come every 0.05 s, the end of an asked sheet only once.
        EXPECT_EQ(delays.value(1), 0.05);
        EXPECT_EQ(ended.count(u"sheet"_qs), 1);
        ended.clear();
    }
}

TEST_F(QuitCoordinatorTest, ASecondSystemRequestDuringADrainReplacesTheFirstReply)
{
    FakeWindow sheet{u"sheet"_qs, nullptr, false};
    FakeWindow main{u"main"_qs, &sheet};
    windows = {&main};
    QList<QString> answered;
    EXPECT_TRUE(coordinator().shouldDeferTermination([&answered](bool) { answered << u"first"_qs; }));
    EXPECT_TRUE(coordinator().shouldDeferTermination([&answered](bool) { answered << u"second"_qs; }));
    main.sheet = nullptr;
    runTurns();
    // The system asked last, so the drain ends by answering it and does not call terminate as
    // well.
    EXPECT_EQ(answered, QList<QString>{u"second"_qs});
    EXPECT_EQ(terminations, 0);
}

} // namespace
} // namespace lv
