/*
 * Feeds single events to the auto-sync reducer and checks the returned Step, which pairs the next
 * state with the effects to carry out. Most cases sit in a table: a factory builds the incoming
 * state, reduce applies one event, and a check compares the outcome with what went in. Effects are
 * compared as plain values here, so the tests never perform them. The later tests chain reduce
 * calls, passing the state of one step into the next, because a run's summary and the end of its
 * run state may arrive in either order. Times are built from the fixed kNow and after(n), which
 * lets due times be compared exactly.
 */
#include "reducerstates.h"

#include <functional>

namespace lv::test {
namespace {

using Reason = AutoSyncReason;
using Blocked = AutoSyncBlockedReason;
using Scope = AutoExportLibraryScope;

// Builds a change that carries insertions only. The ids pass through a QSet, so a repeated id
// counts once and the order given is lost.
PhotoLibraryPersistentChangeEvent inserted(const QStringList& ids)
{
    PhotoLibraryPersistentChangeEvent change;
    change.insertedLocalIdentifiers = QSet<QString>(ids.begin(), ids.end());
    change.observedAt = kNow;
    return change;
}

// Ids run from prefix0 to prefix(count - 1), so numberedIds(500) ends at asset-499 and already
// contains asset-7, which the full-scope case below relies on. A count of 0 gives an empty list.
QStringList numberedIds(int count, const QString& prefix = QStringLiteral("asset-"))
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(prefix + QString::number(i));
    return ids;
}

// Keys a retry entry by timeline scope, asset and the original variant. The position is part of
// the map key, so two calls with the same asset id address the same entry.
AutoSyncReducer::RetryPosition timelinePosition(const QString& assetId)
{
    return {AutoSyncRetryScopeKey::timeline(), assetId, ExportVariant::original};
}

// Each case: a state, an event, and what must hold of the step.
struct EventCase {
    const char* name;
    // State and event are factories rather than values, so the loop builds them after the case
    // name is on the trace, and no case can see a state changed by another.
    std::function<State()> state;
    std::function<AutoSyncEvent()> event;
    // Receives the incoming state as well as the step, so a case can demand that nothing changed,
    // or that nothing except a named field changed.
    std::function<void(const State& incoming, const AutoSyncReducer::Step&)> check;
};

// Compares the whole state rather than the field a case is about, so a side change elsewhere in it
// also fails. The empty effects matter separately: an ignored event must not persist anything or
// touch a timer either.
void expectUnchanged(const State& incoming, const AutoSyncReducer::Step& step)
{
    EXPECT_EQ(step.state, incoming);
    EXPECT_TRUE(step.effects.isEmpty());
}

// Takes the state by value and returns the changed copy, so it can wrap any starting state. The
// single entry for asset "a" is there to show whether an event keeps or forgets consumed entries.
State withConsumedEntry(State state)
{
    state.consumedRetryEntries.insert(timelinePosition(QStringLiteral("a")), transientEntry(kNow));
    return state;
}

TEST(AutoSyncReducerEvents, SettingsDestinationAndLibraryEdgeCases)
{
    // Declared before the table because several lambdas capture it by reference and run later in
    // the loop. It also gives the run in the state and the run in the event the same identity.
    const ExportRunContext context = autoContext();
    const EventCase cases[] = {
        {"switching on again keeps consumed entries", [] { return withConsumedEntry(readyState()); },
         [] { return AutoSyncEvent::EnabledChanged{true}; },
         [](const State& in, const auto& step) { expectUnchanged(in, step); }},
        {"switching on forgets consumed entries and schedules the launch",
         [] {
             // Being switched off takes both the flag and the matching current state. Starting
             // from off is what separates this case from the one above: the real change from off
             // to on clears the entries, while a repeated on leaves them alone.
             State s = withConsumedEntry(readyState());
             s.enabled = false;
             s.current = AutoSyncState::disabled();
             return s;
         },
         [] { return AutoSyncEvent::EnabledChanged{true}; },
         [](const State&, const auto& step) {
             EXPECT_TRUE(step.state.consumedRetryEntries.isEmpty());
             EXPECT_EQ(step.state.current, AutoSyncState::scheduled(Reason::appLaunch, after(10)));
         }},
        {"the same snapshot changes nothing", [] { return readyState(); },
         [] { return AutoSyncEvent::DestinationChanged{availableDestination(kDestinationA)}; },
         [](const State& in, const auto& step) { expectUnchanged(in, step); }},
        {"A to B forgets A's trigger, entries and run",
         [&] {
             // The state is loaded with everything that belongs to A: a consumed entry, an open
             // boundary, a run that is still reported and a pending user request. A switch that
             // left one of these behind would carry A's work over to B.
             State s = withConsumedEntry(runningState(context));
             s.current = AutoSyncState::waiting(Blocked::manualExportActive);
             s.exportRunState = {context, true, false};
             s.pendingTriggerReason = Reason::userExportNow;
             return s;
         },
         [] { return AutoSyncEvent::DestinationChanged{availableDestination(kDestinationB)}; },
         [&](const State&, const auto& step) {
             // The run cannot simply vanish, since it may still report. Its boundary goes, its id
             // is remembered as invalidated, and the pending user request is replaced by the
             // selection of B.
             EXPECT_FALSE(step.state.runDirtyBoundary);
             EXPECT_TRUE(step.state.consumedRetryEntries.isEmpty());
             EXPECT_TRUE(step.state.invalidatedRunIds.contains(context.runId));
             EXPECT_EQ(step.state.pendingTriggerReason, Reason::destinationSelected);
             // With the old run still active the selection could only be stored as pending. The
             // idle report releases it, and the stored reason becomes a schedule due at after(3).
             const auto late = reduce(step.state, AutoSyncEvent::ExportRunStateChanged{ExportRunState::idle()});
             EXPECT_EQ(late.state.current, AutoSyncState::scheduled(Reason::destinationSelected, after(3)));
             // A late report from A's run must not disturb B's schedule. The remembered run id is
             // what tells this report from one of a new run.
             const auto stale = reduce(late.state, AutoSyncEvent::ExportRunStateChanged{autoRunState(context)});
             expectUnchanged(late.state, stale);
         }},
        {"A to B while idle schedules the selection", [] { return readyState(); },
         [] { return AutoSyncEvent::DestinationChanged{availableDestination(kDestinationB)}; },
         [](const State&, const auto& step) {
             EXPECT_EQ(step.state.current, AutoSyncState::scheduled(Reason::destinationSelected, after(3)));
             // With no run in the way the selection is scheduled in the same step, and the
             // debounce is the sole effect. State and effect must name the same reason and due
             // time, or the timer and the state would disagree.
             EXPECT_EQ(step.effects, Effects{scheduleDebounce(Reason::destinationSelected, after(3))});
         }},
        {"A coming back schedules its return",
         [] {
             State s = readyState();
             // The destination stays A and just its availability flips, so the expected reason is
             // destinationBecameAvailable rather than destinationSelected, although the event is
             // the same kind as in the switch to B.
             s.destination.isAvailable = false;
             s.current = AutoSyncState::waiting(Blocked::destinationUnavailable);
             return s;
         },
         [] { return AutoSyncEvent::DestinationChanged{availableDestination(kDestinationA)}; },
         [](const State&, const auto& step) {
             EXPECT_EQ(step.state.current, AutoSyncState::scheduled(Reason::destinationBecameAvailable, after(3)));
         }},
        {"no id blocks", [] { return readyState(); },
         [] { return AutoSyncEvent::DestinationChanged{DestinationSnapshot::empty()}; },
         [](const State&, const auto& step) {
             // A destination without an id is blocked, whereas a known one that is away or being
             // checked is waiting.
             EXPECT_EQ(step.state.current, AutoSyncState::blocked(Blocked::destinationMissing));
         }},
        {"the end of a safety check adds no trigger",
         [] {
             State s = readyState();
             // The event differs from this state in the safety value while availability stays as
             // it was. That ends the wait, yet gives no reason to export, so the result is idle
             // instead of a schedule as in the return case above.
             s.destination.safety = DestinationSafetyState::checking;
             s.current = AutoSyncState::waiting(Blocked::destinationChecking);
             return s;
         },
         [] { return AutoSyncEvent::DestinationChanged{availableDestination(kDestinationA)}; },
         [](const State&, const auto& step) { EXPECT_EQ(step.state.current, AutoSyncState::idle()); }},
        {"turning a scope off schedules nothing and forgets consumed entries",
         [] {
             State s = withConsumedEntry(readyState());
             s.scopeSelection = allScopes();
             return s;
         },
         [] { return AutoSyncEvent::ScopeSelectionChanged{timelineOnly()}; },
         [](const State&, const auto& step) {
             // Narrowing the selection adds nothing to export, hence no schedule. The entries are
             // still dropped, because they were consumed under the earlier selection.
             EXPECT_TRUE(step.state.consumedRetryEntries.isEmpty());
             EXPECT_EQ(step.state.current, AutoSyncState::idle());
             EXPECT_TRUE(step.effects.isEmpty());
         }},
        {"an unchanged HEIC setting keeps consumed entries", [] { return withConsumedEntry(readyState()); },
         [] { return AutoSyncEvent::ConvertHEICToJPEGChanged{false}; },
         [](const State& in, const auto& step) { expectUnchanged(in, step); }},
        {"deletions alone change nothing", [] { return readyState(); },
         [] {
             // Deleted ids leave nothing to export, so they must neither mark a scope dirty nor
             // start a timer.
             PhotoLibraryPersistentChangeEvent change;
             change.deletedLocalIdentifiers = {QStringLiteral("gone")};
             return AutoSyncEvent::PhotosChanged{change};
         },
         [](const State& in, const auto& step) { expectUnchanged(in, step); }},
        {"a scope at 499 ids takes one more",
         [] {
             State s = readyState();
             s.dirtyStateByDestination[kDestinationA] = dirtyTimeline(numberedIds(499));
             return s;
         },
         [] { return AutoSyncEvent::PhotosChanged{inserted({QStringLiteral("new")})}; },
         [](const State&, const auto& step) {
             const ScopeDirtyState entry = step.state.dirtyStateByDestination[kDestinationA].state(Scope::timeline);
             // 499 pending ids plus one new id make 500, which is still kept as a list. This is
             // the upper edge of the id list; the next case goes one past it.
             EXPECT_EQ(entry.pendingAssetIds.size(), 500);
             EXPECT_FALSE(entry.pendingFullReconciliation);
         }},
        {"a scope at 500 ids turns into a full reconciliation",
         [] {
             State s = readyState();
             // The pending ids are asset-0 to asset-499. The event brings asset-7, already among
             // them, and one new id, so the union is 501 and passes the limit of 500.
             s.dirtyStateByDestination[kDestinationA] = dirtyTimeline(numberedIds(500));
             return s;
         },
         [] { return AutoSyncEvent::PhotosChanged{inserted({QStringLiteral("asset-7"), QStringLiteral("new")})}; },
         [](const State&, const auto& step) {
             const ScopeDirtyState entry = step.state.dirtyStateByDestination[kDestinationA].state(Scope::timeline);
             // The flag takes the place of the list instead of joining it: once the whole scope is
             // to be reconciled, single ids add nothing.
             EXPECT_TRUE(entry.pendingAssetIds.isEmpty());
             EXPECT_TRUE(entry.pendingFullReconciliation);
         }},
        {"collection changes mark the album scopes",
         [] {
             State s = readyState();
             // The selection values stand in scope order, timeline first and albums third.
             // Timeline is selected too, so the case also shows that a collection change leaves it
             // unmarked.
             s.scopeSelection = {true, false, true, false};
             return s;
         },
         [] {
             PhotoLibraryPersistentChangeEvent change;
             change.collectionChangesPresent = true;
             return AutoSyncEvent::PhotosChanged{change};
         },
         [](const State&, const auto& step) {
             AutoSyncDirtyState dirty;
             // A collection change names no assets, so the id list stays empty and the full
             // reconciliation value stays false; the third value alone records it.
             dirty.setState({{}, false, true}, Scope::albums);
             dirty.lastUpdatedAt = kNow;
             EXPECT_EQ(step.state.dirtyStateByDestination[kDestinationA], dirty);
             // The list fixes the order as well as the content: the dirty state is persisted
             // before the debounce is scheduled. The extra parentheses keep the preprocessor from
             // splitting the braced list at its commas into several macro arguments.
             EXPECT_EQ(step.effects, (Effects{AutoSyncEffect::PersistDirtyState{dirty, kDestinationA},
                                              scheduleDebounce(Reason::photosChanged, after(30))}));
         }},
        {"collection changes without an album scope change nothing", [] { return readyState(); },
         [] {
             // The same event as in the case before, but with no album scope selected there is no
             // scope to mark, so no dirty state is written and no timer starts.
             PhotoLibraryPersistentChangeEvent change;
             change.collectionChangesPresent = true;
             return AutoSyncEvent::PhotosChanged{change};
         },
         [](const State& in, const auto& step) { expectUnchanged(in, step); }},
        {"library changes while disabled are dropped",
         [] {
             State s = readyState();
             // While disabled the change is not even recorded as dirty. A user's export request is
             // treated differently: the case further down keeps it pending.
             s.enabled = false;
             s.current = AutoSyncState::disabled();
             return s;
         },
         [] { return AutoSyncEvent::PhotosChanged{inserted({QStringLiteral("new")})}; },
         [](const State& in, const auto& step) { expectUnchanged(in, step); }},
        {"a failed fetch reconciles every selected scope",
         [] {
             State s = readyState();
             s.scopeSelection = {true, true, false, false};
             // Favorites starts with its collection value already set, to show that the fallback
             // adds to what a scope holds instead of overwriting it.
             AutoSyncDirtyState dirty = dirtyTimeline();
             dirty.setState({{}, false, true}, Scope::favorites);
             s.dirtyStateByDestination[kDestinationA] = dirty;
             return s;
         },
         [] { return AutoSyncEvent::PhotosChangeFetchFailed{PhotoLibraryPersistentChangeFetchError(PhotoLibraryPersistentChangeFetchError::Case::tokenExpired)}; },
         [](const State&, const auto& step) {
             const AutoSyncDirtyState& dirty = step.state.dirtyStateByDestination[kDestinationA];
             EXPECT_EQ(dirty.state(Scope::timeline), (ScopeDirtyState{{}, true, false}));
             // Both selected scopes gain the full reconciliation value, {{}, true, ...}, and
             // favorites keeps its earlier third value. Without a readable change list no single
             // ids can be named.
             EXPECT_EQ(dirty.state(Scope::favorites), (ScopeDirtyState{{}, true, true}));
             EXPECT_EQ(dirty.lastUpdatedAt, kNow);
             // The fallback has its own reason and waits until after(120), against after(30) for
             // an ordinary photo change.
             EXPECT_EQ(step.state.current, AutoSyncState::scheduled(Reason::photosChangeFallback, after(120)));
         }},
        {"regained access reconciles and schedules a photo change",
         [] {
             State s = readyState();
             s.photosAuthorized = false;
             s.current = AutoSyncState::blocked(Blocked::photosAccessMissing);
             return s;
         },
         [] { return AutoSyncEvent::PhotosAuthorizationChanged{true}; },
         [](const State&, const auto& step) {
             // The event says that access is back but not what changed, so the scope is marked for
             // full reconciliation rather than for particular ids.
             EXPECT_TRUE(step.state.dirtyStateByDestination[kDestinationA].state(Scope::timeline).pendingFullReconciliation);
             EXPECT_EQ(step.state.current, AutoSyncState::scheduled(Reason::photosChanged, after(30)));
         }},
        {"regained access replays a pending reason",
         [] {
             State s = readyState();
             s.photosAuthorized = false;
             s.current = AutoSyncState::blocked(Blocked::photosAccessMissing);
             // Stored while access was missing, this reason wins over the photo change that
             // regained access would otherwise schedule. The due time follows the reason: after(3)
             // here, after(30) in the case above.
             s.pendingTriggerReason = Reason::destinationSelected;
             return s;
         },
         [] { return AutoSyncEvent::PhotosAuthorizationChanged{true}; },
         [](const State&, const auto& step) {
             EXPECT_EQ(step.state.current, AutoSyncState::scheduled(Reason::destinationSelected, after(3)));
         }},
        {"an unchanged authorization is ignored", [] { return readyState(); },
         [] { return AutoSyncEvent::PhotosAuthorizationChanged{true}; },
         [](const State& in, const auto& step) { expectUnchanged(in, step); }},
        {"a run start only opens the boundary", [] { return readyState(); },
         [&] { return AutoSyncEvent::ExportRunStarted{context, kDestinationA}; },
         [&](const State& in, const auto& step) {
             EXPECT_TRUE(step.effects.isEmpty());
             EXPECT_EQ(step.state.current, in.current);
             // The boundary opens with an empty set of changed scopes, which fills as changes
             // arrive during the run. The current state is left alone, so opening a boundary does
             // not by itself mean running.
             EXPECT_EQ(step.state.runDirtyBoundary, (AutoSyncReducer::RunDirtyBoundary{context, kDestinationA, {}}));
         }},
        {"a replaced timer starts nothing",
         [] {
             State s = readyState();
             // The schedule is for appLaunch while the timer that fires names photosChanged. The
             // reasons must match, otherwise a timer that was already replaced could start a run
             // early.
             s.current = AutoSyncState::scheduled(Reason::appLaunch, after(10));
             return s;
         },
         [] { return AutoSyncEvent::DebounceFired{Reason::photosChanged}; },
         [](const State& in, const auto& step) { expectUnchanged(in, step); }},
        {"a fire while the destination is away waits",
         [] {
             State s = readyState();
             // The timer is due and its reason matches, which leaves the unavailable destination
             // as the sole obstacle. The step cancels the debounce and waits instead of starting a
             // run that could not write.
             s.current = AutoSyncState::scheduled(Reason::photosChanged, kNow);
             s.destination.isAvailable = false;
             return s;
         },
         [] { return AutoSyncEvent::DebounceFired{Reason::photosChanged}; },
         [](const State&, const auto& step) {
             EXPECT_EQ(step.state.current, AutoSyncState::waiting(Blocked::destinationUnavailable));
             EXPECT_EQ(step.effects, Effects{cancelDebounce(Reason::photosChanged)});
         }},
        {"a fire starts exactly one run",
         [] {
             State s = readyState();
             // The due time lies before kNow, so a timer that fires late still counts. The pending
             // user request has a different reason, to show which of the two the run takes.
             s.current = AutoSyncState::scheduled(Reason::photosChanged, after(-3));
             s.pendingTriggerReason = Reason::userExportNow;
             return s;
         },
         [] { return AutoSyncEvent::DebounceFired{Reason::photosChanged}; },
         [](const State& in, const auto& step) {
             // The run carries the reason of the schedule, photosChanged, and not the pending
             // userExportNow. Its scope is the state's current selection.
             const StartRunSpec spec{ExportRunSource::autoSync, ExportRunVisibility::background, Reason::photosChanged,
                                     ExportRunScope::autoExport(timelineOnly()), ExportVersionSelection::edited};
             EXPECT_EQ(step.effects, Effects{AutoSyncEffect::StartRun{spec}});
             // Starting from the incoming state and changing current alone proves that the rest
             // survives, including the pending user request, which is not used up by this run.
             State expected = in;
             expected.current = AutoSyncState::running(Reason::photosChanged);
             EXPECT_EQ(step.state, expected);
         }},
        {"export now while disabled stays pending",
         [] {
             State s = readyState();
             s.enabled = false;
             s.current = AutoSyncState::disabled();
             return s;
         },
         [] { return AutoSyncEvent::RunNowRequested{}; },
         [](const State&, const auto& step) {
             EXPECT_EQ(step.state.current, AutoSyncState::disabled());
             // The request is remembered although nothing may run yet, and the state stays
             // disabled rather than turning into a schedule.
             EXPECT_EQ(step.state.pendingTriggerReason, Reason::userExportNow);
         }},
        {"a loaded dirty state is noted on the boundary", [&] { return runningState(context); },
         [] { return AutoSyncEvent::DestinationDirtyStateLoaded{kDestinationA, dirtyTimeline()}; },
         [](const State&, const auto& step) {
             EXPECT_EQ(step.state.dirtyStateByDestination[kDestinationA], dirtyTimeline());
             // The loaded state was built for the timeline, yet the boundary notes all four scopes
             // as changed. Dirt that arrives in the middle of a run did not come from that run, so
             // it is noted for every scope.
             EXPECT_EQ(step.state.runDirtyBoundary->changedScopes, (QSet<Scope>{Scope::timeline, Scope::favorites,
                                                                                Scope::albums, Scope::sharedAlbums}));
         }},
    };
    // EXPECT failures do not end the test, so one failing case does not hide the later ones; the
    // trace adds the case name to the message.
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built once and kept, since the same value goes to reduce and to the check. Calling the
        // factory twice would compare two separately built states.
        const State incoming = c.state();
        c.check(incoming, reduce(incoming, c.event()));
    }
}

// Fills in the asset, a timeline placement and the time, and leaves the other fields at their
// defaults. The test compares the list it put in, so those defaults do not affect the result.
ExportRunFailureDetail failureOf(const QString& assetId)
{
    ExportRunFailureDetail failure;
    failure.assetId = assetId;
    failure.placement.kind = ExportPlacement::Kind::timeline;
    failure.failedAt = kNow;
    return failure;
}

TEST(AutoSyncReducerEvents, RunCompletionIsMatchedToItsBoundary)
{
    const ExportRunContext context = autoContext();
    State state = runningState(context);
    // The timeline is made dirty so that a wrongly accepted summary would show up as a cleared
    // dirty state.
    state.dirtyStateByDestination[kDestinationA] = dirtyTimeline();

    ExportRunSummary manual = summaryOf(context, ExportRunResult::completed);
    // The run stays the same and just the source changes. Each of the three rejected events breaks
    // one condition of the accepted one below: an automatic source, the boundary's destination,
    // and an open boundary.
    manual.context.source = ExportRunSource::manual;
    expectUnchanged(state, reduce(state, AutoSyncEvent::AutoSyncRunCompleted{manual, kDestinationA}));
    const ExportRunSummary completed = summaryOf(context, ExportRunResult::completed);
    expectUnchanged(state, reduce(state, AutoSyncEvent::AutoSyncRunCompleted{completed, kDestinationB}));
    State unbounded = state;
    // Without a boundary there is no record of which run is being finished, so even a summary that
    // fits in every other way is ignored.
    unbounded.runDirtyBoundary.reset();
    expectUnchanged(unbounded, reduce(unbounded, AutoSyncEvent::AutoSyncRunCompleted{completed, kDestinationA}));

    ExportRunSummary withFailures = completed;
    withFailures.failures = {failureOf(QStringLiteral("a"))};
    const auto step = reduce(state, AutoSyncEvent::AutoSyncRunCompleted{withFailures, kDestinationA});
    // The expected dirty state is empty apart from its time stamp. The failed asset does not keep
    // the timeline dirty; it is handed over to the retry records instead.
    AutoSyncDirtyState cleared;
    cleared.lastUpdatedAt = kNow;
    // The order is part of the check: summary first, then the new failures, then pruning of
    // finished retry entries, and the cleared dirty state last.
    EXPECT_EQ(step.effects, (Effects{AutoSyncEffect::PersistRunSummary{withFailures, kDestinationA},
                                     AutoSyncEffect::RecordRetryFailures{withFailures.failures, kDestinationA},
                                     AutoSyncEffect::PruneDoneRetryEntries{kDestinationA},
                                     AutoSyncEffect::PersistDirtyState{cleared, kDestinationA}}));
    // Accepting the summary uses up the boundary, so a repeat of it would meet the same missing
    // boundary as above. The state still says running, because the end of a run is reported by its
    // own event.
    EXPECT_FALSE(step.state.runDirtyBoundary);
    EXPECT_EQ(step.state.current, AutoSyncState::running(Reason::photosChanged));
}

TEST(AutoSyncReducerEvents, StoppedRunSuppressesOrUndoesItsResume)
{
    const ExportRunContext context = autoContext();
    State state = runningState(context);
    state.dirtyStateByDestination[kDestinationA] = dirtyTimeline();
    // Interrupted leaves the timeline dirty, which would normally lead to a resume. The stop
    // category is what makes that resume unwanted.
    ExportRunSummary stopped = summaryOf(context, ExportRunResult::interrupted);
    stopped.stoppedBy = AutoSyncFailureCategory::destinationNoSpace;
    const AutoSyncEvent completion = AutoSyncEvent::AutoSyncRunCompleted{stopped, kDestinationA};
    const AutoSyncEvent ended = AutoSyncEvent::ExportRunStateChanged{ExportRunState::idle()};

    // Summary first: the resume is suppressed when the run state ends.
    const auto suppressed = reduce(state, completion);
    EXPECT_TRUE(suppressed.state.resumeSuppressedForStop);
    // The flag bridges the gap between the two events. It is read once when the run state ends and
    // then cleared, so it cannot hold back a later run.
    const auto thenEnded = reduce(suppressed.state, ended);
    EXPECT_EQ(thenEnded.state.current, AutoSyncState::idle());
    EXPECT_FALSE(thenEnded.state.resumeSuppressedForStop);

    // Run state first: the resume already made is taken back.
    const auto resumed = reduce(state, ended);
    // ASSERT rather than EXPECT, because taking back a resume proves nothing unless one was
    // scheduled. The dirty timeline turns running(photosChanged) into a schedule with the same
    // reason at after(30).
    ASSERT_EQ(resumed.state.current, AutoSyncState::scheduled(Reason::photosChanged, after(30)));
    const auto undone = reduce(resumed.state, completion);
    EXPECT_EQ(undone.state.current, AutoSyncState::idle());
    EXPECT_FALSE(undone.state.pendingTriggerReason);
    // Looks at the last effect alone, since the completion may also persist things before it. The
    // timer has to be cancelled along with the state, or it would stay armed after the return to
    // idle.
    EXPECT_EQ(undone.effects.last(), cancelDebounce(Reason::photosChanged));

    // A resume of the user's own request survives.
    State exportNow = state;
    // The end of the run turns this request into a schedule due at kNow, with no delay. The
    // stopped summary then leaves it in place, as its reason shows that the user asked for it.
    exportNow.pendingTriggerReason = Reason::userExportNow;
    const auto kept = reduce(reduce(exportNow, ended).state, completion);
    EXPECT_EQ(kept.state.current, AutoSyncState::scheduled(Reason::userExportNow, kNow));

    // An unavailable destination explains the stop: the resume is neither suppressed nor undone.
    State away = state;
    away.destination.isAvailable = false;
    EXPECT_FALSE(reduce(away, completion).state.resumeSuppressedForStop);
}

TEST(AutoSyncReducerEvents, RunEndAndSummaryInEitherOrderAgree)
{
    const ExportRunResult results[] = {ExportRunResult::completed, ExportRunResult::failed, ExportRunResult::cancelled,
                                       ExportRunResult::interrupted, ExportRunResult::superseded};
    for (const ExportRunResult result : results) {
        // Five results, each with and without a stop, make ten combinations. The stop is set
        // regardless of the result, so even completed is tried with one.
        for (const bool stopped : {false, true}) {
            SCOPED_TRACE(toRawValue(result).toStdString() + (stopped ? " stopped" : ""));
            const ExportRunContext context = autoContext();
            State state = runningState(context);
            state.dirtyStateByDestination[kDestinationA] = dirtyTimeline();
            ExportRunSummary summary = summaryOf(context, result);
            if (stopped)
                summary.stoppedBy = AutoSyncFailureCategory::destinationPermission;
            const AutoSyncEvent completion = AutoSyncEvent::AutoSyncRunCompleted{summary, kDestinationA};
            const AutoSyncEvent ended = AutoSyncEvent::ExportRunStateChanged{ExportRunState::idle()};
            // The two lines apply the same two events in opposite order. For a stopped run the
            // paths differ inside: one suppresses the resume in advance, the other schedules it
            // and takes it back.
            const State summaryFirst = reduce(reduce(state, completion).state, ended).state;
            const State endFirst = reduce(reduce(state, ended).state, completion).state;
            // Whole states are compared, so a leftover suppression flag, boundary or pending
            // reason in one order would fail here. Effects are not compared, as the two paths may
            // issue different ones.
            EXPECT_EQ(summaryFirst, endFirst);
            // The dirty state is cleared for completed and kept for the other four, with or
            // without a stop. Clearing it after a cancelled or failed run would lose the record of
            // what is still to be exported.
            EXPECT_EQ(summaryFirst.dirtyStateByDestination[kDestinationA].isClean(),
                      result == ExportRunResult::completed);
        }
    }
}

} // namespace
} // namespace lv::test
