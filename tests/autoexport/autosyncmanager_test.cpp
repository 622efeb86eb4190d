/*
 * Drives the manager through its public calls, with a fake runner that records each run's context
 * and ends it on finishRun(). Most tests attach, let the launch run start ten seconds later, then
 * disturb it with a switch, an event or a retry falling due. What counts is which runs start,
 * which completions reach the reducer and in what order. Timers and wall clock can be moved apart,
 * since retry dates are wall-clock times while the waiting is done by timers.
 */
#include "autosyncmanagerfixture.h"

namespace lv::test {
namespace {

using Reason = AutoSyncReason;

PhotoLibraryPersistentChangeEvent insertedAsset(const QString& id)
{
    PhotoLibraryPersistentChangeEvent change;
    change.insertedLocalIdentifiers = {id};
    return change;
}

// A retry file for A holding one transient timeline entry due at `due`.
void writeRetryEntry(FileBackedAutoSyncRetryStateStore& store, Date due, const QString& destinationId = kDestinationA)
{
    // The tests save this before they attach, so that the manager finds the entry when it takes up
    // the destination.
    store.save(retryStateWith(QStringLiteral("timeline"), QStringLiteral("asset-1"), QStringLiteral("original"),
                              transientEntry(due)),
               destinationId);
}

TEST_F(AutoSyncManagerTest, AttachHandsOnSubscriptionValuesBeforeTheSwitch)
{
    attachEnabled();
    EXPECT_TRUE(manager->isEnabled());
    const State& state = manager->reducerState();
    EXPECT_EQ(state.destination, availableDestination(kDestinationA));
    EXPECT_EQ(state.scopeSelection, timelineOnly());
    // Had the switch come first, the scope change would have replaced the launch trigger.
    EXPECT_EQ(manager->state(), AutoSyncState::scheduled(Reason::appLaunch, after(10)));

    AutoSyncManager second;
    second.attach(environment());
    second.attach(environment());
    EXPECT_TRUE(logged(u"attach called more than once; ignoring"_qs));
}

TEST_F(AutoSyncManagerTest, AttachWithoutTheSettingStaysOff)
{
    manager->attach(environment());
    EXPECT_FALSE(manager->isEnabled());
    EXPECT_EQ(manager->state(), AutoSyncState::disabled());
    // Being off does not stop the manager from following the destination, so its view is current
    // when it is switched on later.
    EXPECT_EQ(manager->reducerState().destination, availableDestination(kDestinationA));
}

TEST_F(AutoSyncManagerTest, EventsBeforeAttachAreDroppedAndLogged)
{
    // Without an environment there are no defaults to write to: the switch changes in memory only,
    // and the events are dropped instead of being kept for a later attach.
    manager->setEnabled(true);
    manager->dispatch(AutoSyncEvent::RunNowRequested{});
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_EQ(manager->reducerState(), State::initial());
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(AutoSyncManager::kEnabledKey)));
    EXPECT_TRUE(logged(u"dispatch called before attach — dropping event"_qs));
}

TEST_F(AutoSyncManagerTest, EventsRaisedWhileProcessingFollowInOrder)
{
    attachEnabled();
    QList<AutoSyncState> published;
    bool raised = false;
    QObject::connect(manager.get(), &AutoSyncManager::stateChanged, [&] {
        published.append(manager->state());
        // Only the first notification raises further events; the later ones are just recorded, or
        // the two events would be raised again without end.
        if (std::exchange(raised, true))
            return;
        manager->dispatch(AutoSyncEvent::ImportStateChanged{true});
        manager->dispatch(AutoSyncEvent::ImportStateChanged{false});
    });
    manager->dispatch(AutoSyncEvent::RunNowRequested{});
    // The run request is due at once, the import turns it into waiting, and the end of the import
    // schedules it again for the same time. Two schedules were made, yet only the second may start
    // a run.
    EXPECT_EQ(published, (QList<AutoSyncState>{AutoSyncState::scheduled(Reason::userExportNow, kNow),
                                               AutoSyncState::waiting(AutoSyncBlockedReason::importActive),
                                               AutoSyncState::scheduled(Reason::userExportNow, kNow)}));
    settle();
    EXPECT_EQ(runner.contexts.size(), 1) << "the cancelled debounce never fired";
}

TEST_F(AutoSyncManagerTest, SwitchingOffStopsTheFanOutBeforeTheRun)
{
    attachEnabled();
    runToFirstExport();
    std::optional<AutoSyncState> stateAtCancel;
    // Captures the state at the moment of cancelling, which shows the order: the reducer is
    // already disabled when the runner is told to stop.
    runner.onCancelAutomaticRun = [&] { stateAtCancel = manager->state(); };
    manager->setEnabled(false);
    EXPECT_EQ(stateAtCancel, AutoSyncState::disabled()) << "the reducer heard of it first";
    EXPECT_EQ(runner.cancelledRuns, 1);
    EXPECT_EQ(defaults.value(QString::fromLatin1(AutoSyncManager::kEnabledKey)), QVariant(false));
    runner.finishRun(ExportRunResult::cancelled);
    EXPECT_FALSE(manager->lastRunSummary()) << "a cancelled fan-out reports nothing";
}

TEST_F(AutoSyncManagerTest, HoldingStopsEverythingAndKeepsTheSetting)
{
    attachEnabled();
    runToFirstExport();
    const AutoSyncState running = manager->state();
    // Differs from setEnabled(false) in that the stored setting stays true and the state stays
    // frozen as it was.
    manager->hold();
    EXPECT_EQ(runner.cancelledRuns, 1);
    EXPECT_EQ(defaults.value(QString::fromLatin1(AutoSyncManager::kEnabledKey)), QVariant(true));
    runner.finishRun(ExportRunResult::cancelled);
    EXPECT_FALSE(manager->lastRunSummary()) << "the held fan-out reports nothing";

    // Nothing it hears or is told changes it, and no timer starts a run.
    changes.send(insertedAsset(QStringLiteral("one")));
    manager->dispatch(AutoSyncEvent::RunNowRequested{});
    // An hour is far beyond the launch and change delays used in these tests, so a timer left
    // alive would have fired.
    advance(3600);
    EXPECT_EQ(runner.contexts.size(), 1);
    EXPECT_EQ(manager->state(), running);
}

TEST_F(AutoSyncManagerTest, ReplacedDebounceNeverFires)
{
    scopes.persist(timelineOnly());
    manager->attach(environment());
    manager->setEnabled(true);
    advance(10);
    ASSERT_EQ(runner.contexts.size(), 1);
    runner.finishRun(ExportRunResult::completed);

    // Changes arrive at 0 and 20 seconds. At 30 seconds nothing has run, because the second change
    // replaced the first schedule; by 50 seconds the single run has come.
    changes.send(insertedAsset(QStringLiteral("one")));
    advance(20);
    changes.send(insertedAsset(QStringLiteral("two")));
    advance(10);
    EXPECT_EQ(runner.contexts.size(), 1) << "the first schedule was replaced";
    advance(20);
    ASSERT_EQ(runner.contexts.size(), 2);
    EXPECT_EQ(runner.contexts[1].reason, Reason::photosChanged);
    // Two fan-outs with one scope each: one refresh at the fire and one before the scope makes two
    // per fan-out, four in all.
    EXPECT_EQ(authorization.refreshes, 4) << "each fire and each scope look at access again";
}

TEST_F(AutoSyncManagerTest, PastRetryDateFiresOnTheNextTurn)
{
    // Due a minute ago, so it runs without the clock being moved and takes the place of the launch
    // run.
    writeRetryEntry(*retryStore, after(-60));
    attachEnabled();
    EXPECT_EQ(manager->reducerState().consumedRetryEntries.size(), 1);
    ASSERT_EQ(runner.contexts.size(), 1);
    EXPECT_EQ(runner.contexts[0].reason, Reason::retryBackoff);
}

TEST_F(AutoSyncManagerTest, RetryFireDuringAFanOutComesAtItsEnd)
{
    writeRetryEntry(*retryStore, after(30));
    attachEnabled();
    runToFirstExport();
    // The launch run starts at 10 seconds and 20 more reach the due time of 30, while that run is
    // still going. The retry is held until the fan-out ends and then starts without further
    // waiting.
    advance(20);
    EXPECT_TRUE(manager->reducerState().consumedRetryEntries.isEmpty()) << "deferred while the run lasts";
    runner.finishRun(ExportRunResult::completed);
    EXPECT_EQ(manager->reducerState().consumedRetryEntries.size(), 1);
    ASSERT_EQ(runner.contexts.size(), 2);
    EXPECT_EQ(runner.contexts[1].reason, Reason::retryBackoff);
}

TEST_F(AutoSyncManagerTest, DeferredRetryFireMovesToTheReplacingFanOut)
{
    writeRetryEntry(*retryStore, after(30));
    attachEnabled();
    runToFirstExport();
    advance(20);
    manager->dispatch(AutoSyncEvent::RunNowRequested{});
    settle();
    ASSERT_EQ(runner.contexts.size(), 2);
    // This ends the first, replaced run; the second finishRun() ends its successor. The held retry
    // must survive the first completion and come out only with the second.
    runner.finishRun(ExportRunResult::failed);
    EXPECT_FALSE(manager->lastRunSummary()) << "the replaced fan-out's summary is ignored";
    EXPECT_TRUE(manager->reducerState().consumedRetryEntries.isEmpty());
    runner.finishRun(ExportRunResult::completed);
    EXPECT_EQ(manager->lastRunSummary()->context.runId, runner.contexts[1].runId);
    EXPECT_EQ(manager->reducerState().consumedRetryEntries.size(), 1);
}

class DeferredRetryFireTest : public AutoSyncManagerTest {
protected:
    // A retry fire deferred behind a running fan-out, then `drop`.
    void expectDroppedBy(const std::function<void()>& drop)
    {
        writeRetryEntry(*retryStore, after(30));
        attachEnabled();
        runToFirstExport();
        advance(20);
        drop();
        // Taken after the drop, so the drop's own effect is not counted. If the state is still
        // equal once the run has ended, neither its completion nor the held retry reached the
        // reducer.
        const State before = manager->reducerState();
        runner.finishRun(ExportRunResult::completed);
        EXPECT_EQ(manager->reducerState(), before) << "neither a completion nor the retry fire";
    }
};

TEST_F(DeferredRetryFireTest, SwitchOffDropsIt)
{
    expectDroppedBy([this] { manager->setEnabled(false); });
}

TEST_F(DeferredRetryFireTest, DestinationSwitchDropsIt)
{
    // The held retry belongs to destination A and must not act on B.
    expectDroppedBy([this] { destination.snapshot.set(availableDestination(kDestinationB)); });
}

TEST_F(AutoSyncManagerTest, RetryStillHappensWhenTheWallClockStepsBack)
{
    writeRetryEntry(*retryStore, after(30));
    attachEnabled();
    runToFirstExport();
    runner.finishRun(ExportRunResult::completed);
    // At 30 seconds on the timers' clock the wall clock shows 25, so the timer fires before the
    // entry is due. The manager must keep the date and arm the timer again; five seconds later the
    // wall clock shows 30 and the retry runs.
    wallClock->offset = -5;
    advance(20);
    EXPECT_TRUE(manager->reducerState().consumedRetryEntries.isEmpty()) << "fired 5 s early on the wall clock";
    EXPECT_EQ(manager->reducerState().retryTimerFireAt, after(30));
    advance(5);
    EXPECT_EQ(manager->reducerState().consumedRetryEntries.size(), 1);
    ASSERT_EQ(runner.contexts.size(), 2);
    EXPECT_EQ(runner.contexts[1].reason, Reason::retryBackoff);
}

TEST_F(AutoSyncManagerTest, ARetryDueWhileTheMachineSleptRunsSoonAfterItWakes)
{
    writeRetryEntry(*retryStore, after(6 * 3600));
    attachEnabled();
    runToFirstExport();
    runner.finishRun(ExportRunResult::completed);
    advance(3600);
    EXPECT_TRUE(manager->reducerState().consumedRetryEntries.isEmpty());
    // Seven hours asleep: the wall clock moved on, the timers' clock did not.
    wallClock->offset = 7 * 3600;
    // Just over an hour has passed for the timers, though the wall clock is past the six-hour
    // date. A single timer for the whole wait would still have hours to go, so the manager has to
    // look at the wall clock at shorter intervals.
    advance(60);
    EXPECT_EQ(manager->reducerState().consumedRetryEntries.size(), 1);
    ASSERT_EQ(runner.contexts.size(), 2);
    EXPECT_EQ(runner.contexts[1].reason, Reason::retryBackoff);
}

} // namespace
} // namespace lv::test
