/*
 * Checks how the reducer decides what Auto Export does next. One table calls evaluate() directly
 * and fixes which condition wins when several hold; another check covers the delay of each trigger
 * and the conditions for starting a run. The closing step tests send events through reduce() and
 * follow a trigger that had to wait, through pendingTriggerReason, until the run or manual export
 * ends. Effects are compared in order as well as by content, because a schedule has to be
 * cancelled before its replacement is made.
 */
#include "reducerstates.h"

#include <functional>

namespace lv::test {
namespace {

using Reason = AutoSyncReason;
using Blocked = AutoSyncBlockedReason;

// One row: setUp changes a ready state, then evaluate() gets the previous state and the trigger.
// Both its result and its effects have to match exactly.
struct EvaluationCase {
    const char* name;
    std::function<void(State&)> setUp;
    AutoSyncState previous;
    std::optional<Reason> trigger;
    AutoSyncState expected;
    Effects effects;
};

// Lies before kNow, so a schedule that was kept can be told from one made anew, which would fire
// at kNow or later.
const Date kEarlier = after(-5);

ExportRunState manualRun()
{
    // No context, manual export active, no automatic run.
    return {std::nullopt, true, false};
}

void noChange(State&) {}

// Rows named "one before another" set both conditions and expect the first. Changing the order of
// the checks in evaluate() makes them fail.
TEST(AutoSyncReducerEvaluation, RowsInPriorityOrder)
{
    const ExportRunContext context = autoContext();
    ExportRunContext reasonless = context;
    // Has a context but no reason, for the row that falls back to the launch reason.
    reasonless.reason.reset();
    // The previous state of several rows. Leaving it for another state has to cancel its timer,
    // while keeping it has to produce no effect.
    const auto photoSchedule = AutoSyncState::scheduled(Reason::photosChanged, kEarlier);
    const EvaluationCase cases[] = {
        {"initial state is disabled", [](State& s) { s = State::initial(); }, AutoSyncState::disabled(),
         std::nullopt, AutoSyncState::disabled(), {}},
        {"switching off leaves a schedule", [](State& s) { s.enabled = false; }, photoSchedule, Reason::appLaunch,
         AutoSyncState::disabled(), {cancelDebounce(Reason::photosChanged)}},
        {"import before manual export",
         [](State& s) {
             // Both activities at once; the import has to be the reason that is shown.
             s.importActive = true;
             s.exportRunState = manualRun();
         },
         AutoSyncState::idle(), Reason::photosChanged, AutoSyncState::waiting(Blocked::importActive), {}},
        {"manual export before access",
         [](State& s) {
             // Photos access is missing too, but the manual export decides. The schedule is given
             // up as well, hence the cancel effect.
             s.exportRunState = manualRun();
             s.photosAuthorized = false;
         },
         photoSchedule, std::nullopt, AutoSyncState::waiting(Blocked::manualExportActive),
         {cancelDebounce(Reason::photosChanged)}},
        {"access before scopes",
         [](State& s) {
             // Without access and without scopes the missing access is reported first.
             s.photosAuthorized = false;
             s.scopeSelection = {};
         },
         AutoSyncState::idle(), std::nullopt, AutoSyncState::blocked(Blocked::photosAccessMissing), {}},
        {"no scope", [](State& s) { s.scopeSelection = {}; }, AutoSyncState::idle(), Reason::appLaunch,
         AutoSyncState::blocked(Blocked::noScopesSelected), {}},
        {"missing id before unavailable", [](State& s) { s.destination = DestinationSnapshot::empty(); },
         AutoSyncState::idle(), std::nullopt, AutoSyncState::blocked(Blocked::destinationMissing), {}},
        {"unavailable", [](State& s) { s.destination.isAvailable = false; }, AutoSyncState::idle(), std::nullopt,
         AutoSyncState::waiting(Blocked::destinationUnavailable), {}},
        {"needs confirmation",
         [](State& s) { s.destination.safety = DestinationSafetyState::unsafeNeedsConfirmation; },
         AutoSyncState::idle(), std::nullopt, AutoSyncState::blocked(Blocked::destinationUnsafe), {}},
        {"migration conflict",
         [](State& s) { s.destination.safety = DestinationSafetyState::unsafeMigrationConflict; },
         AutoSyncState::idle(), std::nullopt, AutoSyncState::blocked(Blocked::destinationUnsafe), {}},
        {"checking", [](State& s) { s.destination.safety = DestinationSafetyState::checking; },
         AutoSyncState::scheduled(Reason::userExportNow, kEarlier), std::nullopt,
         AutoSyncState::waiting(Blocked::destinationChecking), {cancelDebounce(Reason::userExportNow)}},
        {"automatic run takes the context's reason", [&](State& s) { s.exportRunState = autoRunState(context); },
         AutoSyncState::idle(), Reason::appLaunch, AutoSyncState::running(Reason::photosChanged), {}},
        {"automatic run keeps a running reason", [&](State& s) { s.exportRunState = autoRunState(context); },
         AutoSyncState::running(Reason::userExportNow), std::nullopt, AutoSyncState::running(Reason::userExportNow),
         {}},
        {"automatic run without a reason", [&](State& s) { s.exportRunState = autoRunState(reasonless); },
         photoSchedule, std::nullopt, AutoSyncState::running(Reason::appLaunch),
         {cancelDebounce(Reason::photosChanged)}},
        {"automatic run without a context", [](State& s) { s.exportRunState = {std::nullopt, false, true}; },
         AutoSyncState::idle(), std::nullopt, AutoSyncState::running(Reason::appLaunch), {}},
        {"run no longer reported", noChange, AutoSyncState::running(Reason::retryBackoff), Reason::photosChanged,
         AutoSyncState::idle(), {}},
        {"run still holding a context", [&](State& s) { s.exportRunState = {context, false, false}; },
         AutoSyncState::running(Reason::retryBackoff), Reason::photosChanged,
         AutoSyncState::running(Reason::retryBackoff), {}},
        {"trigger schedules", noChange, AutoSyncState::idle(), Reason::photosChanged,
         AutoSyncState::scheduled(Reason::photosChanged, after(30)), {scheduleDebounce(Reason::photosChanged, after(30))}},
        {"same trigger restarts the debounce", noChange, photoSchedule, Reason::photosChanged,
         AutoSyncState::scheduled(Reason::photosChanged, after(30)),
         {cancelDebounce(Reason::photosChanged), scheduleDebounce(Reason::photosChanged, after(30))}},
        {"export now fires at now", noChange, AutoSyncState::idle(), Reason::userExportNow,
         AutoSyncState::scheduled(Reason::userExportNow, kNow), {scheduleDebounce(Reason::userExportNow, kNow)}},
        {"photo schedule without a dirty entry stays", noChange, photoSchedule, std::nullopt, photoSchedule, {}},
        {"photo schedule with a dirty entry stays",
         [](State& s) { s.dirtyStateByDestination[kDestinationA] = dirtyTimeline(); }, photoSchedule, std::nullopt,
         photoSchedule, {}},
        {"photo schedule with one selected scope dirty stays",
         [](State& s) {
             // All scopes are selected and only the timeline is dirty: a single selected scope
             // with work is enough to keep the schedule.
             s.scopeSelection = allScopes();
             s.dirtyStateByDestination[kDestinationA] = dirtyTimeline();
         },
         photoSchedule, std::nullopt, photoSchedule, {}},
        {"photo schedule over a clean entry ends",
         [](State& s) {
             // An entry that exists but is clean means there is nothing to export, so the schedule
             // ends. A missing entry, as in a row above, proves nothing and leaves the schedule
             // alone.
             s.dirtyStateByDestination[kDestinationA] = AutoSyncDirtyState::empty();
             // Only the selected scopes count.
             s.dirtyStateByDestination[kDestinationA].setState(pendingIds({QStringLiteral("x")}),
                                                               AutoExportLibraryScope::albums);
         },
         photoSchedule, std::nullopt, AutoSyncState::idle(), {cancelDebounce(Reason::photosChanged)}},
        {"other schedules ignore the dirty entry",
         [](State& s) { s.dirtyStateByDestination[kDestinationA] = AutoSyncDirtyState::empty(); },
         AutoSyncState::scheduled(Reason::destinationSelected, kEarlier), std::nullopt,
         AutoSyncState::scheduled(Reason::destinationSelected, kEarlier), {}},
        {"otherwise idle", noChange, AutoSyncState::blocked(Blocked::noScopesSelected), std::nullopt,
         AutoSyncState::idle(), {}},
    };
    for (const EvaluationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so no row sees the changes of another.
        State state = readyState();
        c.setUp(state);
        Effects effects;
        EXPECT_EQ(AutoSyncReducer::evaluate(state, c.previous, c.trigger, kNow, effects), c.expected);
        EXPECT_EQ(effects, c.effects);
    }
}

TEST(AutoSyncReducerEvaluation, DebounceDelaysAndRunAdmission)
{
    // Seconds from trigger to run. A request by the user and a retry whose time has come wait no
    // longer, while photo changes wait 30 so that a burst of them ends in one run.
    const std::pair<Reason, double> delays[] = {
        {Reason::appLaunch, 10},          {Reason::destinationSelected, 3},
        {Reason::destinationBecameAvailable, 3}, {Reason::scopeSelectionChanged, 2},
        {Reason::versionSelectionChanged, 2},    {Reason::convertHEICToJPEGChanged, 2},
        {Reason::photosChanged, 30},      {Reason::photosChangeFallback, 120},
        {Reason::userExportNow, 0},       {Reason::retryBackoff, 0},
    };
    for (const auto& [reason, delay] : delays)
        EXPECT_EQ(AutoSyncReducer::debounceDelay(reason), delay) << toRawValue(reason).toStdString();

    // The starting point has to be admitted; without this check the refusals below would prove
    // nothing.
    EXPECT_TRUE(AutoSyncReducer::canStartRun(readyState()));
    // Each entry breaks a single condition of the ready state, so each condition is shown to be
    // enough for a refusal by itself.
    const std::function<void(State&)> refusals[] = {
        [](State& s) { s.enabled = false; },
        [](State& s) { s.importActive = true; },
        [](State& s) { s.photosAuthorized = false; },
        [](State& s) { s.scopeSelection = {}; },
        [](State& s) { s.destination.stableId.reset(); },
        [](State& s) { s.destination.isAvailable = false; },
        [](State& s) { s.destination.safety = DestinationSafetyState::checking; },
        [](State& s) { s.exportRunState.isManualActive = true; },
        [](State& s) { s.exportRunState.isAutoSyncActive = true; },
    };
    for (const auto& refuse : refusals) {
        State state = readyState();
        refuse(state);
        EXPECT_FALSE(AutoSyncReducer::canStartRun(state));
    }
}

TEST(AutoSyncReducerClosingStep, ExportNowWaitsBehindRunsAndManualExports)
{
    const ExportRunContext context = autoContext();
    // The request is already pending here, as it would be after a first click during the run.
    State running = runningState(context);
    running.pendingTriggerReason = Reason::userExportNow;
    State manual = readyState();
    manual.current = AutoSyncState::waiting(Blocked::manualExportActive);
    manual.exportRunState = manualRun();
    manual.pendingTriggerReason = Reason::userExportNow;
    // The same rules hold for an automatic run and for a manual export.
    for (const State& busy : {running, manual}) {
        // Asking again neither schedules anything nor loses the pending request.
        const auto step = reduce(busy, AutoSyncEvent::RunNowRequested{});
        EXPECT_EQ(step.state.pendingTriggerReason, Reason::userExportNow);
        // A weaker trigger must not take the place of the user's request while that still waits.
        const auto later = reduce(busy, AutoSyncEvent::VersionSelectionChanged{ExportVersionSelection::editedWithOriginals});
        EXPECT_EQ(later.state.pendingTriggerReason, Reason::userExportNow);
        EXPECT_EQ(later.state.current, busy.current);
    }

    // Nothing is in the way here, so the new trigger is scheduled at once with its own delay of 2
    // seconds, and the pending reason is cleared.
    State idle = readyState();
    idle.pendingTriggerReason = Reason::userExportNow;
    const auto replaced = reduce(idle, AutoSyncEvent::VersionSelectionChanged{ExportVersionSelection::editedWithOriginals});
    EXPECT_EQ(replaced.state.current, AutoSyncState::scheduled(Reason::versionSelectionChanged, after(2)));
    EXPECT_FALSE(replaced.state.pendingTriggerReason);
}

TEST(AutoSyncReducerClosingStep, PreemptedScheduleIsMadeAgainAfterTheManualExport)
{
    State state = readyState();
    // Due in three seconds, so the manual export below interrupts a schedule that has not fired.
    state.current = AutoSyncState::scheduled(Reason::destinationSelected, after(3));
    const auto manual = reduce(state, AutoSyncEvent::ExportRunStateChanged{manualRun()});
    EXPECT_EQ(manual.state.current, AutoSyncState::waiting(Blocked::manualExportActive));
    EXPECT_EQ(manual.effects, Effects{cancelDebounce(Reason::destinationSelected)});
    // The timer is cancelled but its reason is remembered, or the selected destination would get
    // no run after the manual export.
    EXPECT_EQ(manual.state.pendingTriggerReason, Reason::destinationSelected);

    const auto ended = reduce(manual.state, AutoSyncEvent::ExportRunStateChanged{ExportRunState::idle()}, after(60));
    // The delay starts over when the manual export ends: 60 + 3 gives 63, not the 3 of the first
    // schedule.
    EXPECT_EQ(ended.state.current, AutoSyncState::scheduled(Reason::destinationSelected, after(63)));
    EXPECT_FALSE(ended.state.pendingTriggerReason);
    // Retry entries that are done are pruned before the new schedule is made.
    EXPECT_EQ(ended.effects, (Effects{AutoSyncEffect::PruneDoneRetryEntries{kDestinationA},
                                      scheduleDebounce(Reason::destinationSelected, after(63))}));

    // A photo schedule is the exception: its reason is not kept as pending when a manual export
    // interrupts it.
    state.current = AutoSyncState::scheduled(Reason::photosChanged, after(3));
    EXPECT_FALSE(reduce(state, AutoSyncEvent::ExportRunStateChanged{manualRun()}).state.pendingTriggerReason);
}

TEST(AutoSyncReducerClosingStep, ResumeAfterARunWithDirtyScopes)
{
    const ExportRunContext context = autoContext();
    State state = runningState(context);
    // Work that is left when the run ends, which is what makes the reducer schedule another run.
    state.dirtyStateByDestination[kDestinationA] = dirtyTimeline();
    const AutoSyncEvent ended = AutoSyncEvent::ExportRunStateChanged{ExportRunState::idle()};

    const auto resumed = reduce(state, ended);
    EXPECT_EQ(resumed.state.current, AutoSyncState::scheduled(Reason::photosChanged, after(30)));
    // The schedule is also noted as one made by the resume, with the same reason and time.
    EXPECT_EQ(resumed.state.resumeHookSchedule, (AutoSyncReducer::ResumeHookSchedule{Reason::photosChanged, after(30)}));
    EXPECT_EQ(resumed.effects, Effects{scheduleDebounce(Reason::photosChanged, after(30))});

    // Set for a run that was stopped: its end must not start the next run by itself.
    state.resumeSuppressedForStop = true;
    const auto suppressed = reduce(state, ended);
    EXPECT_EQ(suppressed.state.current, AutoSyncState::idle());
    // Used up by this one step, so that the end of a later run resumes as usual.
    EXPECT_FALSE(suppressed.state.resumeSuppressedForStop);
    EXPECT_TRUE(suppressed.effects.isEmpty());

    // The state still holds the suppression, since reduce() returned a changed copy. A request by
    // the user wins over it and is scheduled at once.
    state.pendingTriggerReason = Reason::userExportNow;
    const auto exportNow = reduce(state, ended);
    EXPECT_EQ(exportNow.state.current, AutoSyncState::scheduled(Reason::userExportNow, kNow));
    EXPECT_EQ(exportNow.state.resumeHookSchedule, (AutoSyncReducer::ResumeHookSchedule{Reason::userExportNow, kNow}));

    // Any other pending reason loses against the suppression; here it is dropped, not kept for
    // later.
    state.pendingTriggerReason = Reason::photosChangeFallback;
    const auto dropped = reduce(state, ended);
    EXPECT_EQ(dropped.state.current, AutoSyncState::idle());
    EXPECT_FALSE(dropped.state.pendingTriggerReason);

    // Without dirty scopes the end of the run leads to plain idle and gives no effects.
    State clean = runningState(context);
    EXPECT_TRUE(reduce(clean, ended).effects.isEmpty());
    EXPECT_EQ(reduce(clean, ended).state.current, AutoSyncState::idle());
}

TEST(AutoSyncReducerClosingStep, EffectsInOrderEventEvaluationResumeTimer)
{
    State state = readyState();
    // A schedule of the same reason is already there, so the evaluation has to cancel it before it
    // makes the new one.
    state.current = AutoSyncState::scheduled(Reason::photosChanged, after(-1));
    // An entry that waits until 90 gives the step a reason to set the retry timer.
    state.retryStateByDestination[kDestinationA]
        = retryStateWith(QStringLiteral("timeline"), QStringLiteral("a"), QStringLiteral("original"), transientEntry(after(90)));
    PhotoLibraryPersistentChangeEvent change;
    change.insertedLocalIdentifiers = {QStringLiteral("new")};
    const auto step = reduce(state, AutoSyncEvent::PhotosChanged{change});
    // Stops the test here if the number is wrong, because the lines below index up to 3.
    ASSERT_EQ(step.effects.size(), 4);
    // The change is saved first, so that it is on its way to disk before any schedule depends on
    // it.
    EXPECT_TRUE(std::holds_alternative<AutoSyncEffect::PersistDirtyState>(step.effects[0].value));
    EXPECT_EQ(step.effects[1], cancelDebounce(Reason::photosChanged));
    EXPECT_EQ(step.effects[2], scheduleDebounce(Reason::photosChanged, after(30)));
    // Comes last, after the evaluation. The resume adds nothing in this step, since no run has
    // ended.
    EXPECT_EQ(step.effects[3], AutoSyncEffect{AutoSyncEffect::ScheduleRetryTimer{after(90)}});
}

} // namespace
} // namespace lv::test
