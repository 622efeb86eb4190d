/*
 * Derives the current Auto Export state and keeps its schedules consistent. close is the shared
 * last step of event handling: it chooses the trigger, lets evaluate pick a state by fixed
 * precedence, then resumes leftover work, takes back an unwanted resume and updates the retry
 * timer. The pending trigger holds a reason until it becomes a schedule, while photo changes can
 * be recovered from the dirty state. The order of these steps matters, since later ones read
 * fields that earlier ones set or clear.
 */
#include "autoexport/autosyncreducer.h"

#include <algorithm>

namespace lv {

namespace {

using Kind = AutoSyncState::Kind;

bool isScheduled(const AutoSyncState& state)
{
    return state.kind == Kind::scheduled;
}

bool isWaitingFor(const AutoSyncState& state, AutoSyncBlockedReason reason)
{
    return state.kind == Kind::waiting && state.blockedReason == reason;
}

bool isBusyBehindRun(const AutoSyncState& state)
{
    return state.kind == Kind::running || isWaitingFor(state, AutoSyncBlockedReason::manualExportActive);
}

// The blocking condition of rows 1 to 9, if any holds.
std::optional<AutoSyncState> blockingState(const AutoSyncReducer::State& state)
{
    // The first obstacle that holds is the one reported. With an import and a manual export both
    // active, the state shows the import.
    if (!state.enabled)
        return AutoSyncState::disabled();
    if (state.importActive)
        return AutoSyncState::waiting(AutoSyncBlockedReason::importActive);
    if (state.exportRunState.isManualActive)
        return AutoSyncState::waiting(AutoSyncBlockedReason::manualExportActive);
    if (!state.photosAuthorized)
        return AutoSyncState::blocked(AutoSyncBlockedReason::photosAccessMissing);
    if (state.scopeSelection.isEmpty())
        return AutoSyncState::blocked(AutoSyncBlockedReason::noScopesSelected);
    if (!state.destination.stableId)
        return AutoSyncState::blocked(AutoSyncBlockedReason::destinationMissing);
    if (!state.destination.isAvailable)
        return AutoSyncState::waiting(AutoSyncBlockedReason::destinationUnavailable);
    switch (state.destination.safety) {
    case DestinationSafetyState::unsafeNeedsConfirmation:
    case DestinationSafetyState::unsafeMigrationConflict:
        return AutoSyncState::blocked(AutoSyncBlockedReason::destinationUnsafe);
    case DestinationSafetyState::checking:
        return AutoSyncState::waiting(AutoSyncBlockedReason::destinationChecking);
    case DestinationSafetyState::safe:
        break;
    }
    return std::nullopt;
}

AutoSyncState runningState(const AutoSyncReducer::State& state, const AutoSyncState& previous)
{
    // Keeps the reason the run was scheduled with; the context's reason serves only when the state
    // was not running before.
    if (previous.kind == Kind::running)
        return AutoSyncState::running(previous.reason);
    const auto& context = state.exportRunState.activeContext;
    return AutoSyncState::running(context && context->reason ? *context->reason : AutoSyncReason::appLaunch);
}

// Row 13: a photo-change schedule ends once the destination's dirty entry exists
// and every selected scope in it is clean.
bool photoChangeScheduleIsMoot(const AutoSyncReducer::State& state, AutoSyncReason reason)
{
    if (!AutoSyncReducer::isPhotoChangeReason(reason) || !state.destination.stableId)
        return false;
    const auto dirty = state.dirtyStateByDestination.constFind(*state.destination.stableId);
    // A missing entry means that nothing is known yet, which is not the same as clean, so the
    // schedule stays.
    if (dirty == state.dirtyStateByDestination.cend())
        return false;
    const auto scopes = state.scopeSelection.enabledScopes();
    return std::ranges::none_of(scopes, [&](AutoExportLibraryScope scope) { return !dirty->state(scope).isEmpty(); });
}

bool holdsScheduleDebounce(const AutoSyncReducer::Effects& effects)
{
    return std::ranges::any_of(effects, [](const AutoSyncEffect& effect) {
        return std::holds_alternative<AutoSyncEffect::ScheduleDebounce>(effect.value);
    });
}

// Schedules `reason` from `now` and records it as the resume schedule.
void scheduleResume(AutoSyncReducer::State& state, AutoSyncReducer::Effects& effects, AutoSyncReason reason,
                    Date fireAt)
{
    effects.append(AutoSyncEffect::ScheduleDebounce{reason, fireAt});
    state.current = AutoSyncState::scheduled(reason, fireAt);
    state.resumeHookSchedule = AutoSyncReducer::ResumeHookSchedule{reason, fireAt};
}

// Step 6: a run or a wait that ends with work left schedules it again.
void resumeAfterRunOrWait(const AutoSyncReducer::State& incoming, AutoSyncReducer::State& state,
                          AutoSyncReducer::Effects& effects, Date now)
{
    // Leaving a blocked or idle state is not the end of a run or wait and resumes nothing.
    const bool endedRunOrWait = incoming.current.kind == Kind::waiting || incoming.current.kind == Kind::running;
    if (state.current.kind != Kind::idle || !endedRunOrWait || !state.destination.stableId)
        return;
    if (!state.pendingTriggerReason) {
        const auto dirty = state.dirtyStateByDestination.constFind(*state.destination.stableId);
        // Here a missing entry counts as clean: without recorded work there is nothing to resume.
        const bool clean = dirty == state.dirtyStateByDestination.cend() || dirty->isClean();
        if (!clean && !state.resumeSuppressedForStop)
            scheduleResume(state, effects, AutoSyncReason::photosChanged, now.addingSeconds(30));
        return;
    }
    const AutoSyncReason pending = *state.pendingTriggerReason;
    // After a stop by the destination only an explicit user request resumes. Other reasons stay
    // pending, but photo changes are dropped because the dirty state still holds them.
    if (state.resumeSuppressedForStop && pending != AutoSyncReason::userExportNow) {
        if (AutoSyncReducer::isPhotoChangeReason(pending))
            state.pendingTriggerReason.reset();
        return;
    }
    // The delay is counted from the end of the run: a pending scopeSelectionChanged fires 2
    // seconds after it.
    scheduleResume(state, effects, pending, now.addingSeconds(AutoSyncReducer::debounceDelay(pending)));
    state.pendingTriggerReason.reset();
}

// Step 7: a stopped run takes back the resume schedule the closing step made for it.
void undoResume(AutoSyncReducer::State& state, AutoSyncReducer::Effects& effects)
{
    if (!state.resumeHookSchedule)
        return;
    const auto [reason, fireAt] = *state.resumeHookSchedule;
    // Only the very schedule recorded as a resume may be cancelled. A newer schedule or a user
    // request stays in force.
    if (reason == AutoSyncReason::userExportNow || state.current != AutoSyncState::scheduled(reason, fireAt))
        return;
    effects.append(AutoSyncEffect::CancelDebounce{reason});
    state.current = AutoSyncState::idle();
    if (AutoSyncReducer::isPhotoChangeReason(reason))
        state.pendingTriggerReason.reset();
    else
        state.pendingTriggerReason = reason;
}

} // namespace

AutoSyncState AutoSyncReducer::evaluate(const State& state, const AutoSyncState& previous,
                                        std::optional<AutoSyncReason> trigger, Date now, Effects& effects)
{
    // Leaving a schedule must also cancel its timer, or it would fire for a state that no longer
    // exists.
    auto leaving = [&](AutoSyncState result) {
        if (isScheduled(previous))
            effects.append(AutoSyncEffect::CancelDebounce{previous.reason});
        return result;
    };
    if (auto blocked = blockingState(state))
        return leaving(*blocked);
    if (state.exportRunState.isAutoSyncActive)
        return leaving(runningState(state, previous));
    // The run is no longer active. It counts as running while its context remains and becomes idle
    // after that; a trigger is not scheduled here but left to the resume step in close.
    if (previous.kind == Kind::running)
        return state.exportRunState.activeContext ? AutoSyncState::running(previous.reason) : AutoSyncState::idle();
    if (trigger) {
        // A new trigger restarts the wait: photosChanged at second 0 is due at 30, and another at
        // second 20 moves it to 50. The old timer is cancelled before the new one is requested.
        const Date fireAt = now.addingSeconds(debounceDelay(*trigger));
        if (isScheduled(previous))
            effects.append(AutoSyncEffect::CancelDebounce{previous.reason});
        effects.append(AutoSyncEffect::ScheduleDebounce{*trigger, fireAt});
        return AutoSyncState::scheduled(*trigger, fireAt);
    }
    if (isScheduled(previous)) {
        if (photoChangeScheduleIsMoot(state, previous.reason))
            return leaving(AutoSyncState::idle());
        // Without a trigger the schedule keeps its original time, so unrelated events cannot
        // postpone it.
        return previous;
    }
    return AutoSyncState::idle();
}

double AutoSyncReducer::debounceDelay(AutoSyncReason reason)
{
    switch (reason) {
    case AutoSyncReason::appLaunch:
        return 10;
    case AutoSyncReason::destinationSelected:
    case AutoSyncReason::destinationBecameAvailable:
        return 3;
    case AutoSyncReason::scopeSelectionChanged:
    case AutoSyncReason::versionSelectionChanged:
    case AutoSyncReason::convertHEICToJPEGChanged:
        return 2;
    case AutoSyncReason::photosChanged:
        return 30;
    case AutoSyncReason::photosChangeFallback:
        return 120;
    case AutoSyncReason::userExportNow:
    case AutoSyncReason::retryBackoff:
        return 0;
    }
    return 0;
}

bool AutoSyncReducer::isPhotoChangeReason(AutoSyncReason reason)
{
    return reason == AutoSyncReason::photosChanged || reason == AutoSyncReason::photosChangeFallback;
}

bool AutoSyncReducer::canStartRun(const State& state)
{
    // Repeats the obstacles of blockingState as one test and adds the active automatic run,
    // because a debounce may fire after conditions have changed.
    return state.enabled && !state.importActive && state.photosAuthorized && !state.scopeSelection.isEmpty()
        && state.destination.stableId && state.destination.isAvailable
        && state.destination.safety == DestinationSafetyState::safe && !state.exportRunState.isManualActive
        && !state.exportRunState.isAutoSyncActive;
}

bool AutoSyncReducer::keepsPendingTrigger(std::optional<AutoSyncReason> pending, AutoSyncReason trigger,
                                          const AutoSyncState& previous)
{
    // While a run is in the way, a waiting user request must not be replaced by a weaker reason.
    // In other states the newest trigger wins.
    return pending == AutoSyncReason::userExportNow && trigger != AutoSyncReason::userExportNow
        && isBusyBehindRun(previous);
}

void AutoSyncReducer::close(const State& incoming, State& state, Effects& effects,
                            std::optional<AutoSyncReason> trigger, Date now, bool undoResumeFlag)
{
    std::optional<AutoSyncReason> evaluationTrigger;
    if (trigger) {
        if (!keepsPendingTrigger(state.pendingTriggerReason, *trigger, incoming.current))
            state.pendingTriggerReason = trigger;
        evaluationTrigger = state.pendingTriggerReason;
    } else if (incoming.current.kind != Kind::idle) {
        evaluationTrigger = state.pendingTriggerReason;
    }
    state.current = evaluate(state, incoming.current, evaluationTrigger, now, effects);
    // A schedule just made by evaluate replaces the recorded resume. This is checked before the
    // resume step, which appends a schedule of its own.
    if (holdsScheduleDebounce(effects))
        state.resumeHookSchedule.reset();
    // The schedule now carries the reason; leaving it pending as well would schedule it a second
    // time.
    if (isScheduled(state.current))
        state.pendingTriggerReason.reset();

    // A schedule pre-empted by an obstacle is made again once the obstacle is gone;
    // photo-change work is kept by the dirty state instead.
    const bool preempted = isWaitingFor(state.current, AutoSyncBlockedReason::manualExportActive)
        || isWaitingFor(state.current, AutoSyncBlockedReason::importActive)
        || (state.current.kind == Kind::blocked
            && state.current.blockedReason == AutoSyncBlockedReason::photosAccessMissing);
    if (isScheduled(incoming.current) && !AutoSyncReducer::isPhotoChangeReason(incoming.current.reason)
        && !state.pendingTriggerReason && preempted)
        state.pendingTriggerReason = incoming.current.reason;

    resumeAfterRunOrWait(incoming, state, effects, now);
    // Runs after the resume step, so it also catches a resume made in this same call.
    if (undoResumeFlag)
        undoResume(state, effects);
    // Cleared only after the resume step has read it, and kept while a run or manual export still
    // lasts, so it takes effect when that ends.
    if (!isBusyBehindRun(state.current))
        state.resumeSuppressedForStop = false;
    // The record is valid only while it matches the current schedule exactly, in reason and time.
    if (state.resumeHookSchedule
        && state.current != AutoSyncState::scheduled(state.resumeHookSchedule->reason, state.resumeHookSchedule->fireAt))
        state.resumeHookSchedule.reset();
    rescheduleRetryTimer(state, incoming, effects);
}

} // namespace lv
