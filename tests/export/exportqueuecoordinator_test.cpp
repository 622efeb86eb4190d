/*
 * Drives the export queue against a recording host and checks which jobs run, in what order, and
 * what the counters, month states and pause state say meanwhile. Jobs go in through enqueue,
 * startProcessingIfNeeded starts them, and settling lets the asynchronous work proceed. The host's
 * trace records the calls, with "[" and "]" around each batch of progress updates. Held jobs sleep
 * on the host's manual clock until a test advances it. Cancelling is done in two calls,
 * advanceGeneration and then cancelAll.
 */
#include "export/exportqueuecoordinator.h"

#include "manualmainloopactivityobserver.h"
#include "recordingqueuehost.h"
#include "tracingsignposter.h"
#include "support/asynctest.h"

#include "platform/core/logger.h"
#include "platform/core/recordingsignposter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

const QString kMarch2024 = QStringLiteral("timeline:2024-03");
const QString kFavorites = QStringLiteral("collections:favorites");

ExportJob job(const QString& asset, const QString& placementId = kMarch2024, ExportSettingsSnapshot settings = {})
{
    // The relative path stays empty and the display name repeats the id. Jobs built from the same
    // arguments are equal, so a test can name a queued or running job by building it again.
    ExportPlacement placement;
    placement.id = placementId;
    placement.displayName = placementId;
    return ExportJob{asset, placement, settings};
}

bool logged(const QString& category, const QString& message)
{
    // The entries are shared by the whole process; the fixture's constructor clears them so that a
    // match comes from the current test.
    const QList<LogEntry> entries = Logger::recentEntries();
    return std::any_of(entries.begin(), entries.end(),
        [&](const LogEntry& entry) { return entry.category == category && entry.message == message; });
}

class ExportQueueCoordinatorTest : public ::testing::Test {
protected:
    ExportQueueCoordinatorTest()
    {
        Logger::clearRecentEntries();
        makeQueue();
    }

    void makeQueue(std::shared_ptr<ExportMeasurements> measurements = nullptr, bool watchdogEnabled = true)
    {
        auto observer = std::make_unique<test::ManualMainLoopActivityObserver>();
        // The raw pointer is taken before the move below hands the observer over. It refers to the
        // newest queue's observer, so it must be set again each time a queue is made.
        this->observer = observer.get();
        queue = ExportQueueCoordinator::create(host, std::move(measurements), watchdogEnabled,
            {signposter, std::move(observer), [this] { return uptime; }});
        host->queue = queue;
    }

    // Lets each held job end, one at a time, until the queue stops.
    void finishHeldJobs()
    {
        test::settle();
        // Settling after each step lets the next job start and go to sleep before the loop looks
        // for sleepers again; without it the loop could stop while jobs remain.
        while (host->clock.pendingSleepers() > 0) {
            host->clock.advance(1);
            test::settle();
        }
    }

    // Comes before the signposter, which is constructed with this host's trace. The queue is
    // declared last and so destroyed first, while the uptime its callback reads still exists.
    std::shared_ptr<test::RecordingQueueHost> host = std::make_shared<test::RecordingQueueHost>();
    test::TracingSignposter signposter{host->trace};
    test::ManualMainLoopActivityObserver* observer = nullptr;
    quint64 uptime = 0;
    std::shared_ptr<ExportQueueCoordinator> queue;
};

TEST_F(ExportQueueCoordinatorTest, TwoJobsCallTheHostInOrderAndCountTheRunningJob)
{
    queue->enqueue({job("a1"), job("a2")});
    host->trace.clear();

    queue->startProcessingIfNeeded();
    test::settle();

    // "left" includes the running job, so it reads 2 and then 1. The end of a1 and the start of a2
    // share one batch, which leaves no update in between with nothing running. One ExportRun
    // interval spans both jobs.
    const QStringList expected{
        "[", "ExportRun begins", "jobDidStart a1", "]",
        "runJob a1 g0 left=2",
        "[", "clearCurrentJob", "jobDidStart a2", "]",
        "runJob a2 g0 left=1",
        "[", "clearCurrentJob", "ExportRun ends", "queueDidStopProcessing", "queueDidDrain", "]",
    };
    EXPECT_EQ(host->trace, expected);
    EXPECT_EQ(queue->queueCount(), 0);
    EXPECT_EQ(queue->totalJobsCompleted(), 2);
    EXPECT_FALSE(queue->isRunning());
    EXPECT_TRUE(logged("ExportQueueCoordinator", "Export queue drained"));
}

TEST_F(ExportQueueCoordinatorTest, PauseStopsAfterTheRunningJobAndResumeOpensASecondInterval)
{
    queue->enqueue({job("a1"), job("a2")});
    // Pauses from inside a1, so the pause arrives while a job is running. That job still
    // completes, and only the start of a2 is held back.
    host->onRunJob = [this](const ExportJob& running) {
        if (running.assetLocalIdentifier == "a1")
            queue->pause();
    };
    host->trace.clear();

    queue->startProcessingIfNeeded();
    test::settle();

    // The interval closes and the queue stops, but queueDidDrain is absent because a2 is still
    // waiting.
    const QStringList paused{
        "[", "ExportRun begins", "jobDidStart a1", "]",
        "runJob a1 g0 left=2",
        "[", "pauseReason user", "]",
        "[", "clearCurrentJob", "ExportRun ends", "queueDidStopProcessing", "]",
    };
    EXPECT_EQ(host->trace, paused);
    EXPECT_TRUE(queue->isPaused());
    EXPECT_FALSE(queue->isRunning());
    EXPECT_EQ(queue->queueCount(), 1);
    EXPECT_TRUE(logged("ExportQueueCoordinator", "Queue paused; not starting next job"));

    host->trace.clear();
    // Resuming starts a2 by itself, without another startProcessingIfNeeded. Clearing the pause
    // reason and opening the new interval fall into the same batch.
    queue->resume();
    test::settle();

    const QStringList resumed{
        "[", "pauseReason none", "ExportRun begins", "jobDidStart a2", "]",
        "runJob a2 g0 left=1",
        "[", "clearCurrentJob", "ExportRun ends", "queueDidStopProcessing", "queueDidDrain", "]",
    };
    EXPECT_EQ(host->trace, resumed);
}

TEST_F(ExportQueueCoordinatorTest, AHandedOffJobLetsTheNextStartAndTheEndsCompleteInQueueOrder)
{
    queue->enqueue({job("a1"), job("a2"), job("a3")});
    host->onRunJob = [this](const ExportJob& running) {
        // a1 waits for its commit after handing off; a2 hands off and ends at once; a3 only ends.
        host->hold = running.assetLocalIdentifier == "a1";
        if (running.assetLocalIdentifier != "a3")
            queue->handOffJob(queue->runningJobTicket(running));
        // A second hand-off of the same job, or a stale ticket, starts nothing.
        queue->handOffJob(queue->runningJobTicket(running) - 1);
    };
    host->trace.clear();

    queue->startProcessingIfNeeded();
    test::settle();

    // All three jobs have started, yet none counts as completed, since a1 is first in the queue
    // and still held. queueCount keeps counting jobs until their ends are applied, while
    // hasWaitingJobs looks only at those not started.
    EXPECT_EQ(queue->totalJobsCompleted(), 0);
    EXPECT_EQ(queue->queueCount(), 3);
    EXPECT_TRUE(queue->isRunning());
    EXPECT_FALSE(queue->hasWaitingJobs());
    const QStringList started{
        "[", "ExportRun begins", "jobDidStart a1", "]",
        "runJob a1 g0 left=3",
        "[", "jobDidStart a2", "]",
        "runJob a2 g0 left=3",
        "[", "jobDidStart a3", "]",
        // a2's end waits for a1's, and so does a3's.
        "[", "]",
        "runJob a3 g0 left=3",
        "[", "]",
    };
    EXPECT_EQ(host->trace, started);
    // A job whose commit is pending still counts as running.
    queue->enqueue({job("a1"), job("a2")});
    EXPECT_EQ(queue->totalJobsEnqueued(), 3);
    EXPECT_FALSE(queue->hasWaitingJobs());

    host->trace.clear();
    QList<qint64> completed;
    const ObservableSubscription counting
        = queue->totalJobsCompletedPublisher().subscribe([&completed](qint64 count) { completed << count; });
    finishHeldJobs();
    // The leading 0 is the count at subscription. Once a1 ends, the ends of a2 and a3 follow, and
    // the count still moves one step at a time although the trace shows a single batch.
    EXPECT_EQ(completed, (QList<qint64>{0, 1, 2, 3}));
    const QStringList ended{"[", "clearCurrentJob", "ExportRun ends", "queueDidStopProcessing", "queueDidDrain", "]"};
    EXPECT_EQ(host->trace, ended);
    EXPECT_EQ(queue->queueCount(), 0);
}

// The calls that show which job runs, stages and commits, without the progress batches.
std::string jobEvents(const QStringList& trace)
{
    QStringList events;
    for (const QString& entry : trace) {
        // Keeps the first two words only, so "runJob a1 g0 left=2" becomes "runJob a1" and the
        // comparison doesn't depend on the counts.
        if (entry.startsWith(u"runJob "))
            events << entry.section(u' ', 0, 1);
        else if (entry.startsWith(u"jobDidStart ") || entry.startsWith(u"turn "))
            events << entry;
    }
    return events.join(u", ").toStdString();
}

TEST_F(ExportQueueCoordinatorTest, JobsStageUpToTheLimitAndTakeTheirTurnsAndEndsInQueueOrder)
{
    // Two places for three jobs. Each job waits for its turn after staging, and one that has its
    // turn sleeps on the clock until advanced.
    host->stagingLimit = 2;
    host->awaitsTurn = true;
    host->hold = true;
    queue->enqueue({job("a1"), job("a2"), job("a3")});
    QList<qint64> completed;
    const ObservableSubscription counting
        = queue->totalJobsCompletedPublisher().subscribe([&completed](qint64 count) { completed << count; });
    host->trace.clear();

    queue->startProcessingIfNeeded();
    test::settle();
    // a1 has its turn at once; a2 stages beside it and waits for its turn; a3 waits for a place.
    EXPECT_EQ(jobEvents(host->trace), "jobDidStart a1, runJob a1, turn a1, runJob a2");
    // Only a2 counts as staging, as a1 already has its turn. Even so, a1 keeps one of the two
    // places until it ends, which is why a3 has not run.
    EXPECT_EQ(queue->stagingJobCount(), 1);
    EXPECT_EQ(queue->queueCount(), 3);
    EXPECT_TRUE(queue->hasEarlierRunningJobs(queue->runningJobTicket(job("a2"))));
    EXPECT_FALSE(queue->hasEarlierRunningJobs(queue->runningJobTicket(job("a1"))));

    // In the next step jobDidStart a2 comes after the runJob a2 seen above: a job is reported as
    // started when it gets its turn, not when it begins staging.
    host->trace.clear();
    host->clock.advance(1);
    test::settle();
    // a1's end gives a2 its turn and a3 a place.
    EXPECT_EQ(jobEvents(host->trace), "jobDidStart a2, turn a2, runJob a3");
    EXPECT_EQ(completed, (QList<qint64>{0, 1}));

    host->trace.clear();
    finishHeldJobs();
    EXPECT_EQ(jobEvents(host->trace), "jobDidStart a3, turn a3");
    EXPECT_EQ(completed, (QList<qint64>{0, 1, 2, 3}));
    EXPECT_FALSE(queue->isRunning());
    EXPECT_EQ(queue->stagingJobCount(), 0);
}

TEST_F(ExportQueueCoordinatorTest, JobsWaitingForTheirTurnEndCancelledWhenTheQueueIsCancelledOrGone)
{
    host->stagingLimit = 3;
    host->awaitsTurn = true;
    host->hold = true;
    queue->enqueue({job("a1"), job("a2"), job("a3")});
    queue->startProcessingIfNeeded();
    test::settle();
    host->trace.clear();

    // At this point a1 has its turn and a2 and a3 are waiting for theirs, so only those two report
    // a cancelled turn.
    queue->advanceGeneration();
    queue->cancelAll();
    test::settle();
    EXPECT_EQ(jobEvents(host->trace), "turn cancelled a2, turn cancelled a3");
    EXPECT_FALSE(queue->isRunning());
    EXPECT_EQ(queue->stagingJobCount(), 0);
    finishHeldJobs();
    EXPECT_EQ(queue->totalJobsCompleted(), 0);

    queue->enqueue({job("b1"), job("b2")});
    queue->startProcessingIfNeeded();
    test::settle();
    host->trace.clear();
    // Here b1 has its turn and b2 is waiting. Destroying the queue must end that wait, or b2's
    // task would hang with nobody left to give it a turn.
    queue.reset();
    test::settle();
    EXPECT_EQ(jobEvents(host->trace), "turn cancelled b2");
    // Works with the queue gone because it touches only the host's clock.
    finishHeldJobs();
}

TEST_F(ExportQueueCoordinatorTest, MonthStatesFollowTheirPlacementsJobs)
{
    // Asking again for the same placement returns the same object, so these pointers can be kept
    // and watched for the whole test. A placement without jobs gets a state of zero and not
    // running.
    MonthQueueState* march = queue->monthState(kMarch2024);
    MonthQueueState* favorites = queue->monthState(kFavorites);
    EXPECT_EQ(queue->monthState(kMarch2024), march);
    EXPECT_EQ(queue->monthState("timeline:2023-01")->snapshot(), (MonthQueueState::Snapshot{0, false}));
    QSignalSpy marchChanges(march, &MonthQueueState::snapshotChanged);

    queue->enqueue({job("m1"), job("m2"), job("m3"), job("f1", kFavorites)});
    EXPECT_EQ(march->snapshot(), (MonthQueueState::Snapshot{3, false}));
    EXPECT_EQ(favorites->snapshot(), (MonthQueueState::Snapshot{1, false}));
    // Three March jobs arrive in one enqueue and change the state from 0 to 3 with one signal, not
    // three.
    EXPECT_EQ(marchChanges.count(), 1);

    QList<std::pair<MonthQueueState::Snapshot, MonthQueueState::Snapshot>> whileRunning;
    // Snapshots are taken from inside each job. The running job is no longer in the queued number:
    // while m1 runs, March shows 2 queued and running.
    host->onRunJob = [&](const ExportJob&) { whileRunning.append({march->snapshot(), favorites->snapshot()}); };
    queue->startProcessingIfNeeded();
    test::settle();

    using S = MonthQueueState::Snapshot;
    const QList<std::pair<S, S>> expected{
        {S{2, true}, S{1, false}},
        {S{1, true}, S{1, false}},
        {S{0, true}, S{1, false}},
        {S{0, false}, S{0, true}},
    };
    EXPECT_EQ(whileRunning, expected);
    EXPECT_EQ(march->snapshot(), (S{0, false}));
    EXPECT_EQ(favorites->snapshot(), (S{0, false}));
}

TEST_F(ExportQueueCoordinatorTest, CancelAndCounterResetClearMonthStatesInOneUpdateEach)
{
    MonthQueueState* march = queue->monthState(kMarch2024);
    MonthQueueState* favorites = queue->monthState(kFavorites);
    host->hold = true;
    queue->enqueue({job("m1"), job("m2"), job("f1", kFavorites)});
    queue->startProcessingIfNeeded();
    test::settle();
    // Attached once m1 is running and m2 is queued, so it counts only what cancelling does: {1,
    // true} must become {0, false} in one change, with no intermediate state.
    QSignalSpy marchChanges(march, &MonthQueueState::snapshotChanged);

    queue->advanceGeneration();
    queue->cancelAll();
    EXPECT_EQ(march->snapshot(), (MonthQueueState::Snapshot{0, false}));
    EXPECT_EQ(favorites->snapshot(), (MonthQueueState::Snapshot{0, false}));
    EXPECT_EQ(marchChanges.count(), 1);

    queue->enqueue({job("f2", kFavorites)});
    // Clears the totals and the month states but does not remove jobs: f2 is still in the queue
    // afterwards.
    queue->resetCounters();
    EXPECT_EQ(favorites->snapshot(), (MonthQueueState::Snapshot{0, false}));
    EXPECT_EQ(queue->totalJobsEnqueued(), 0);
    EXPECT_EQ(queue->queueCount(), 1);
}

TEST_F(ExportQueueCoordinatorTest, AJobMadeStaleBeforeItStartsNeverReachesTheHost)
{
    queue->enqueue({job("a1"), job("a2")});
    // There is deliberately no settle before the cancel, so the first job is scheduled but has not
    // yet reached the host.
    queue->startProcessingIfNeeded();
    queue->advanceGeneration();
    queue->cancelAll();
    host->trace.clear();

    test::settle();

    EXPECT_TRUE(host->trace.isEmpty());
    EXPECT_EQ(queue->totalJobsCompleted(), 0);
    // Cancelling empties the queue but leaves the enqueued total as it was; only resetCounters is
    // seen to set it back.
    EXPECT_EQ(queue->totalJobsEnqueued(), 2);
    EXPECT_EQ(queue->queueCount(), 0);
    EXPECT_FALSE(queue->isRunning());
}

TEST_F(ExportQueueCoordinatorTest, AJobMadeStaleWhileRunningCompletesNothing)
{
    host->hold = true;
    queue->enqueue({job("a1"), job("a2")});
    queue->startProcessingIfNeeded();
    test::settle();
    ASSERT_EQ(host->clock.pendingSleepers(), 1);
    queue->advanceGeneration();
    queue->cancelAll();
    host->trace.clear();
    test::settle();
    // The clock has not been advanced, so the sleeper can only have gone because cancelling
    // reached the running job.
    EXPECT_EQ(host->clock.pendingSleepers(), 0) << "the running job was left to run";

    finishHeldJobs();

    EXPECT_TRUE(host->trace.isEmpty());
    EXPECT_EQ(queue->totalJobsCompleted(), 0);
    EXPECT_EQ(queue->knownJobCount(), 0);
    EXPECT_EQ(queue->monthState(kMarch2024)->snapshot(), (MonthQueueState::Snapshot{0, false}));
}

struct PauseOnLastJobCase {
    const char* name;
    // True while the host reports a scan that could still add jobs.
    bool preparing;
};

class PauseOnLastJobTest : public ExportQueueCoordinatorTest,
                           public ::testing::WithParamInterface<PauseOnLastJobCase> {};

TEST_P(PauseOnLastJobTest, AnEmptyPausedQueueDrainsOnceNoScanCanAddJobs)
{
    host->preparing = GetParam().preparing;
    queue->enqueue({job("a1")});
    host->onRunJob = [this](const ExportJob&) { queue->pause(); };
    queue->startProcessingIfNeeded();
    test::settle();

    EXPECT_TRUE(host->trace.contains("queueDidDrain"));
    EXPECT_FALSE(queue->isRunning());
    // Without a scan, draining also lifts the pause, as nothing is left to hold back. With a scan
    // under way the pause must survive, or jobs found later would run in spite of it.
    EXPECT_EQ(queue->isPaused(), GetParam().preparing);

    // The scan ends without finding more: its start drains the queue.
    host->preparing = false;
    host->trace.clear();
    queue->startProcessingIfNeeded();

    EXPECT_FALSE(queue->isPaused());
    EXPECT_EQ(queue->pauseReason(), std::nullopt);
    EXPECT_TRUE(host->trace.contains("queueDidDrain"));
    // Counts from the second start only. In the "none" case the pause was already lifted by the
    // first drain, so there is nothing left to clear.
    const qsizetype clears = host->trace.count("pauseReason none");
    EXPECT_EQ(clears, GetParam().preparing ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Preparation, PauseOnLastJobTest,
    ::testing::Values(PauseOnLastJobCase{"none", false}, PauseOnLastJobCase{"scanning", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportQueueCoordinatorTest, APausedScanThatQueuesJobsKeepsThemWaiting)
{
    host->preparing = true;
    queue->enqueue({job("a1")});
    host->onRunJob = [this](const ExportJob&) { queue->pause(); };
    queue->startProcessingIfNeeded();
    test::settle();

    // The scan adds a job during the pause. Unlike in the test above, the queue is then not empty
    // when the scan ends, so the pause has to stay.
    queue->enqueue({job("a2")});
    host->preparing = false;
    host->trace.clear();
    queue->startProcessingIfNeeded();
    test::settle();

    // The start opens and closes a batch without changing anything in it.
    EXPECT_EQ(host->trace, (QStringList{"[", "]"}));
    EXPECT_TRUE(queue->isPaused());
    EXPECT_EQ(queue->queueCount(), 1);
}

TEST_F(ExportQueueCoordinatorTest, JobsEqualToWaitingOrRunningOnesAreNotQueuedAgain)
{
    const ExportSettingsSnapshot subfolder{ExportVersionSelection::edited, false, ExportVideoLayout::subfolder};
    ExportJob renamed = job("a1");
    renamed.placement.displayName = "March";

    queue->enqueue({job("a1"), job("a2"), job("a1")});
    // Two of these four are new. a2 repeats a waiting job and renamed differs from a1 only in
    // display name, while the other two differ in settings and in placement id, so the total goes
    // from 2 to 4.
    queue->enqueue({job("a2"), renamed, job("a1", kMarch2024, subfolder), job("a1", kFavorites)});

    EXPECT_EQ(queue->totalJobsEnqueued(), 4);
    EXPECT_EQ(queue->queueCount(), 4);
    EXPECT_EQ(queue->monthState(kMarch2024)->snapshot().queued, 3);

    QStringList ran;
    // Queues a1 again while a1 itself is running, which must be refused. The later a1 entries in
    // the list are the subfolder and favorites jobs.
    host->onRunJob = [&](const ExportJob& running) {
        ran << running.assetLocalIdentifier;
        if (ran.size() == 1)
            queue->enqueue({job("a1")});
    };
    queue->startProcessingIfNeeded();
    test::settle();
    EXPECT_EQ(ran, (QStringList{"a1", "a2", "a1", "a1"}));
    EXPECT_EQ(queue->totalJobsCompleted(), 4);

    // An equal job is refused only while the first is waiting or running; with that one finished
    // it is accepted, and the total becomes 5.
    queue->enqueue({job("a1")});
    EXPECT_EQ(queue->totalJobsEnqueued(), 5);
}

// Jobs of one placement id share its stored placement only while their placements
// are equal as values; equality of jobs still goes by the id.
TEST_F(ExportQueueCoordinatorTest, EachJobRunsWithThePlacementItWasQueuedWith)
{
    // Same placement id as its neighbours but another path, so a2 must not pick up the placement
    // stored for a1.
    ExportJob moved = job("a2");
    moved.placement.relativePath = "2024/03 moved/";
    queue->enqueue({job("a1"), moved, job("a3")});

    QStringList ran;
    host->onRunJob = [&](const ExportJob& running) {
        ran << running.assetLocalIdentifier + u' ' + running.placement.relativePath;
        // Both jobs carry the plain placement, yet they equal the running a2 and the waiting a3 by
        // id and are refused. The total stays at 3 and a2 keeps its moved path.
        if (running.assetLocalIdentifier == "a2")
            queue->enqueue({job("a2"), job("a3")});
    };
    queue->startProcessingIfNeeded();
    test::settle();

    EXPECT_EQ(ran, (QStringList{"a1 ", "a2 2024/03 moved/", "a3 "}));
    EXPECT_EQ(queue->totalJobsEnqueued(), 3);
    EXPECT_EQ(queue->knownJobCount(), 0);
}

TEST_F(ExportQueueCoordinatorTest, TheWatchdogFollowsTheRunWithoutAMeasurementLog)
{
    host->hold = true;
    queue->enqueue({job("a1")});
    queue->startProcessingIfNeeded();
    // Checked before any settling: watching begins within the start call itself, not when the
    // first job runs.
    EXPECT_TRUE(observer->isWatching());

    finishHeldJobs();
    EXPECT_FALSE(observer->isWatching());
    EXPECT_EQ(observer->startCount, 1);
}

TEST_F(ExportQueueCoordinatorTest, AMeasuredRunTimesEachJobAndLeavesTheWatchdogToTheLifecycle)
{
    QStringList lines;
    quint64 clock = 0;
    auto measurements = ExportMeasurements::create(
        "6F9619FF-8B86-D011-B42D-00C04FC964FF", [&] { return clock; }, [&](const QString& line) { lines << line; });
    makeQueue(measurements, false);
    // The queue can only measure jobs while a run is open in the log. The lines written up to here
    // are cleared so that the indexes below count the job's own lines.
    measurements->runBegin(false, false);
    lines.clear();

    ExportQueueCoordinating& coordinating = *queue;
    host->onRunJob = [&](const ExportJob&) {
        const auto measured = coordinating.currentMeasurementJob();
        ASSERT_TRUE(coordinating.isCurrent(measured));
        const auto stage = coordinating.beginStage(measured);
        // The stage covers 0 to 40 and the completion is stamped 40. The 60 added afterwards count
        // towards the job but not the stage, giving stageNs 40 and wallNs 100.
        clock += 40;
        coordinating.endStage(stage);
        coordinating.completion(measured);
        clock += 60;
    };
    queue->enqueue({job("a1")});
    queue->startProcessingIfNeeded();
    test::settle();

    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(R"("atNs":40)"));
    EXPECT_TRUE(lines[1].contains(R"("stageNs":40,"type":"jobEnd","wallNs":100)"));
    // Enabled although makeQueue was given false, yet processing the job has not started the
    // observer.
    EXPECT_TRUE(queue->runWatchdog().isEnabled());
    EXPECT_EQ(observer->startCount, 0);
    EXPECT_EQ(coordinating.currentMeasurementJob(), nullptr);
}

TEST_F(ExportQueueCoordinatorTest, WithoutAHostJobsAreTakenButNotRun)
{
    RecordingSignposter recording;
    queue = ExportQueueCoordinator::create({}, nullptr, false,
        {recording, std::make_unique<test::ManualMainLoopActivityObserver>(), [] { return quint64(0); }});
    queue->enqueue({job("a1"), job("a2")});

    queue->startProcessingIfNeeded();
    test::settle();

    // With no host to run them, the jobs still count as completed and leave the queue, so it
    // doesn't stall.
    EXPECT_EQ(queue->totalJobsCompleted(), 2);
    EXPECT_EQ(queue->queueCount(), 0);
    EXPECT_EQ(queue->storedJobCount(), 0);
}

TEST(ExportJobTest, EqualityComparesAssetPlacementIdAndSettings)
{
    const ExportJob base = job("a1");
    ExportJob renamed = base;
    renamed.placement.displayName = "Another name";
    renamed.placement.relativePath = "2024/03";
    ExportJob subfolder = base;
    subfolder.settings.videoLayout = ExportVideoLayout::subfolder;
    ExportJob originals = base;
    originals.settings.selection = ExportVersionSelection::editedWithOriginals;
    ExportJob paired = base;
    paired.settings.livePhotosPaired = true;

    EXPECT_EQ(renamed, base);
    // Equal jobs must hash alike, or a hashed container could miss a duplicate that differs only
    // in display name or path.
    EXPECT_EQ(qHash(renamed), qHash(base));
    // Each of these differs from base in a single compared part: one of three settings, the asset,
    // or the placement id.
    for (const ExportJob& other : {subfolder, originals, paired, job("a2"), job("a1", kFavorites)})
        EXPECT_NE(other, base);
}

} // namespace
} // namespace lv
