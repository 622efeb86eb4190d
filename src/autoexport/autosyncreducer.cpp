/*
 * Turns one Auto Export event into a new state and an ordered list of effects. reduce visits the
 * event with a short-lived Reduction, which keeps the incoming state for comparison and edits a
 * copy. Handlers first write the facts of the event into the copy and then usually call close,
 * optionally with a trigger reason; that step re-evaluates the current state and may add schedule
 * or timer effects. A few handlers return directly, either to ignore the event or because they set
 * the outcome themselves. Effects are only described here, and their order is the order in which
 * handlers append them.
 */
#include "autoexport/autosyncreducer.h"

#include <algorithm>
#include <type_traits>

namespace lv {

namespace {

using State = AutoSyncReducer::State;
using Step = AutoSyncReducer::Step;
using Effects = AutoSyncReducer::Effects;

// One event's handling: the incoming state, the state being built and its effects.
class Reduction {
public:
    Reduction(const State& incoming, Date now)
        : m_incoming(incoming)
        , m_state(incoming)
        , m_now(now)
    {
    }

    // Only the change from off to on triggers a run and lets consumed retries count again.
    // Repeating the same value or switching off merely re-evaluates.
    Step operator()(const AutoSyncEvent::EnabledChanged& event)
    {
        m_state.enabled = event.enabled;
        if (!event.enabled || m_incoming.enabled)
            return close();
        m_state.consumedRetryEntries.clear();
        return close(AutoSyncReason::appLaunch);
    }

    Step operator()(const AutoSyncEvent::DestinationChanged& event)
    {
        const DestinationSnapshot& previous = m_incoming.destination;
        const DestinationSnapshot& snapshot = event.snapshot;
        if (snapshot == previous)
            return close();
        // Compared by id alone: a change in availability or safety of the same destination must
        // not discard its runs and retries.
        const bool idChanged = snapshot.stableId != previous.stableId;
        if (idChanged)
            forgetDestination();
        m_state.destination = snapshot;
        if (!snapshot.stableId)
            return close();
        // The end of a safety check is not a new reason to export. If a destination was selected
        // while being checked, destinationSelected is still pending, and the plain close below
        // schedules it once the check ends in safe.
        const bool sameSafetyStep = snapshot.safety == previous.safety
            || previous.safety == DestinationSafetyState::checking;
        if (!idChanged && snapshot.isAvailable == previous.isAvailable && sameSafetyStep)
            return close();
        if (!snapshot.isAvailable)
            return close();
        // A return needs the same id as before; a different destination that is available counts
        // as selected, even if the old one was away.
        const bool cameBack = !idChanged && !previous.isAvailable;
        return close(cameBack ? AutoSyncReason::destinationBecameAvailable : AutoSyncReason::destinationSelected);
    }

    Step operator()(const AutoSyncEvent::ScopeSelectionChanged& event)
    {
        const auto before = m_incoming.scopeSelection.enabledScopes();
        const auto after = event.selection.enabledScopes();
        // Only a newly enabled scope brings work to export. Going from timeline and albums to
        // timeline alone triggers nothing, yet it still clears the consumed retries below.
        const bool turnedOn = std::ranges::any_of(after, [&](auto scope) { return !before.contains(scope); });
        m_state.scopeSelection = event.selection;
        if (event.selection != m_incoming.scopeSelection)
            m_state.consumedRetryEntries.clear();
        return turnedOn ? close(AutoSyncReason::scopeSelectionChanged) : close();
    }

    Step operator()(const AutoSyncEvent::VersionSelectionChanged& event)
    {
        return changeSetting(m_state.versionSelection, event.selection, AutoSyncReason::versionSelectionChanged);
    }

    Step operator()(const AutoSyncEvent::ConvertHEICToJPEGChanged& event)
    {
        return changeSetting(m_state.convertHEICToJPEG, event.enabled, AutoSyncReason::convertHEICToJPEGChanged);
    }

    Step operator()(const AutoSyncEvent::PhotosChanged& event)
    {
        if (!acceptsLibraryWork())
            return close();
        const PhotoLibraryPersistentChangeEvent& change = event.event;
        QSet<QString> ids = change.insertedLocalIdentifiers;
        ids.unite(change.updatedLocalIdentifiers);
        const AutoExportScopeSelection& selection = m_incoming.scopeSelection;
        // Collection changes matter only when albums or shared albums are selected. With just the
        // timeline selected and no asset ids, the event ends in a plain close.
        const bool collectionChanges = change.collectionChangesPresent && (selection.albums || selection.sharedAlbums);
        if (ids.isEmpty() && !collectionChanges)
            return close();
        const QString id = *m_state.destination.stableId;
        AutoSyncDirtyState dirty = m_state.dirtyStateByDestination.value(id);
        // The ids go to every selected scope, because nothing here tells which scopes an asset
        // belongs to. The placement flag is set for the album scopes alone.
        for (const AutoExportLibraryScope scope : selection.enabledScopes()) {
            ScopeDirtyState entry = dirty.state(scope);
            addPendingIds(entry, ids);
            const bool collectionScope
                = scope == AutoExportLibraryScope::albums || scope == AutoExportLibraryScope::sharedAlbums;
            // Tells a run under way that this scope changed after it began, so its completion will
            // not clear the new work.
            if (!ids.isEmpty() || (collectionScope && change.collectionChangesPresent))
                AutoSyncReducer::noteChangedScope(scope, id, m_state);
            if (collectionScope && change.collectionChangesPresent)
                entry.pendingPlacementReconciliation = true;
            dirty.setState(entry, scope);
        }
        storeDirty(id, dirty);
        return close(AutoSyncReason::photosChanged);
    }

    // Without a list of changed ids, the selected scopes can only be marked for full
    // reconciliation.
    Step operator()(const AutoSyncEvent::PhotosChangeFetchFailed&)
    {
        if (!acceptsLibraryWork())
            return close();
        reconcileSelectedScopes();
        return close(AutoSyncReason::photosChangeFallback);
    }

    Step operator()(const AutoSyncEvent::ExportRunStarted& event)
    {
        AutoSyncReducer::beginRunDirtyBoundary(event.context, event.destinationId, m_state);
        // Returns without close, so starting the boundary neither re-evaluates the state nor emits
        // effects.
        return {m_state, {}};
    }

    Step operator()(const AutoSyncEvent::ExportRunStateChanged& event)
    {
        const auto& context = event.state.activeContext;
        // A late report from a run of a former destination must not overwrite the run state of the
        // present one.
        if (context && m_incoming.invalidatedRunIds.contains(context->runId))
            return ignored();
        m_state.exportRunState = event.state;
        const ExportRunState& before = m_incoming.exportRunState;
        // A manual run without a context is recognised only by its active flag going off, so its
        // retry entries are pruned here.
        const bool contextlessManualEnded = before.isManualActive && !before.activeContext && !event.state.isManualActive;
        if (contextlessManualEnded && m_state.destination.stableId)
            m_effects.append(AutoSyncEffect::PruneDoneRetryEntries{*m_state.destination.stableId});
        return close();
    }

    Step operator()(const AutoSyncEvent::AutoSyncRunCompleted& event)
    {
        const ExportRunSummary& summary = event.summary;
        const auto& boundary = m_incoming.runDirtyBoundary;
        // The summary must belong to the recorded boundary, in both destination and context, and
        // to an automatic run. Otherwise a late or foreign completion could clear dirty scopes it
        // never exported.
        const bool matches = m_incoming.destination.stableId == event.destinationId && boundary
            && boundary->destinationId == event.destinationId && boundary->context == summary.context
            && summary.context.source == ExportRunSource::autoSync;
        if (!matches)
            return ignored();
        const QString& id = event.destinationId;
        // The order matters to whoever carries the effects out: the summary comes first, then new
        // failures, and pruning follows the recording.
        m_effects.append(AutoSyncEffect::PersistRunSummary{summary, id});
        if (!summary.failures.isEmpty())
            m_effects.append(AutoSyncEffect::RecordRetryFailures{summary.failures, id});
        m_effects.append(AutoSyncEffect::PruneDoneRetryEntries{id});
        AutoSyncReducer::clearCompletedRunDirtyScopes(summary, m_state, m_now, m_effects);
        if (!summary.stoppedBy || !m_state.destination.isAvailable)
            return close();
        const AutoSyncState& current = m_incoming.current;
        // Completion and the run's end arrive as separate events in either order. Still busy means
        // that the end has not been reduced yet; otherwise an earlier close may already have
        // scheduled a resume.
        const bool stillBusy = current.kind == AutoSyncState::Kind::running
            || (current.kind == AutoSyncState::Kind::waiting
                && current.blockedReason == AutoSyncBlockedReason::manualExportActive);
        if (!stillBusy) {
            // The run had already ended, so a resume schedule made at that point is taken back.
            // Without this, a run stopped by its destination would soon start again.
            AutoSyncReducer::close(m_incoming, m_state, m_effects, std::nullopt, m_now, true);
            return {m_state, m_effects};
        }
        // The run's end is still to come; this flag lets the later close see that it must not
        // resume the work by itself.
        m_state.resumeSuppressedForStop = true;
        return close();
    }

    Step operator()(const AutoSyncEvent::PhotosAuthorizationChanged& event)
    {
        // A repeated value changes nothing and does not even re-evaluate.
        if (event.authorized == m_incoming.photosAuthorized)
            return ignored();
        m_state.photosAuthorized = event.authorized;
        if (!event.authorized || !acceptsLibraryWork())
            return close();
        // Regained access asks for full reconciliation, since individual changes may have gone
        // unseen without it.
        reconcileSelectedScopes();
        const auto pending = m_incoming.pendingTriggerReason;
        // A pending fallback is replaced by photosChanged, which shortens the delay from 120 to 30
        // seconds. Another pending reason is kept, and the plain close uses it.
        if (!pending || pending == AutoSyncReason::photosChangeFallback)
            return close(AutoSyncReason::photosChanged);
        return close();
    }

    Step operator()(const AutoSyncEvent::ImportStateChanged& event)
    {
        m_state.importActive = event.isImporting;
        return close();
    }

    Step operator()(const AutoSyncEvent::DebounceFired& event)
    {
        const AutoSyncState& current = m_incoming.current;
        // A timer that was replaced or cancelled may still fire; its reason must match the present
        // schedule to count.
        const bool firesCurrentSchedule
            = current.kind == AutoSyncState::Kind::scheduled && current.reason == event.reason;
        if (!firesCurrentSchedule || !AutoSyncReducer::canStartRun(m_state))
            return close();
        const StartRunSpec spec{ExportRunSource::autoSync, ExportRunVisibility::background, event.reason,
                                ExportRunScope::autoExport(m_state.scopeSelection), m_state.versionSelection};
        // Set to running at once, before the export reports itself active, so a second fire with
        // the same reason finds no schedule and cannot start another run.
        m_state.current = AutoSyncState::running(event.reason);
        return {m_state, {AutoSyncEffect::StartRun{spec}}};
    }

    Step operator()(const AutoSyncEvent::RetryStateChanged& event)
    {
        // Stored for any destination, but the consumed entries belong to the current one, so only
        // its update may prune them. Entries that the new retry state no longer holds unchanged
        // are dropped.
        m_state.retryStateByDestination.insert(event.destinationId, event.retryState);
        // An empty map stays untouched: removeIf would give it data of its own.
        if (m_state.destination.stableId == event.destinationId && !m_state.consumedRetryEntries.isEmpty())
            m_state.consumedRetryEntries.removeIf([&](const auto& consumed) {
                return !AutoSyncReducer::isRetryEntryCurrent(consumed.key(), consumed.value(), event.retryState);
            });
        return close();
    }

    Step operator()(const AutoSyncEvent::DestinationDirtyStateLoaded& event)
    {
        m_state.dirtyStateByDestination.insert(event.destinationId, event.dirtyState);
        // The loaded state may hold work from before a run that is under way. Marking all scopes
        // as changed keeps that run's completion from clearing it.
        for (const AutoExportLibraryScope scope : allAutoExportLibraryScopes())
            AutoSyncReducer::noteChangedScope(scope, event.destinationId, m_state);
        return close();
    }

    Step operator()(const AutoSyncEvent::RetryTimerFired&)
    {
        // Due entries are marked as consumed before the trigger is issued, so the same due time
        // does not lead to a second retry.
        const bool anyDue = AutoSyncReducer::consumeDueRetryEntries(m_state, m_now);
        m_state.retryTimerFireAt.reset();
        if (anyDue)
            return close(AutoSyncReason::retryBackoff);
        // A fire before the due date (the wall clock stepped back) asks for the timer
        // again; nothing else changes.
        AutoSyncReducer::rescheduleRetryTimer(m_state, m_incoming, m_effects);
        return {m_state, m_effects};
    }

    Step operator()(const AutoSyncEvent::RunNowRequested&) { return close(AutoSyncReason::userExportNow); }

private:
    Step close(std::optional<AutoSyncReason> trigger = std::nullopt)
    {
        AutoSyncReducer::close(m_incoming, m_state, m_effects, trigger, m_now);
        return {m_state, m_effects};
    }

    // Hands back the incoming state, so edits already made to the copy are discarded along with
    // the effects.
    Step ignored() const { return {m_incoming, {}}; }

    template <class Value>
    Step changeSetting(Value& field, const Value& value, AutoSyncReason reason)
    {
        const bool changed = field != value;
        // The field must be written before close, which evaluates the edited state. An unchanged
        // value still closes, but issues no trigger and keeps the consumed retries.
        field = value;
        if (!changed)
            return close();
        m_state.consumedRetryEntries.clear();
        return close(reason);
    }

    // Library work is recorded only for an enabled destination with a selected scope.
    bool acceptsLibraryWork() const
    {
        // Callers rely on this check before they dereference the destination's stableId.
        return m_incoming.enabled && m_incoming.destination.stableId && !m_incoming.scopeSelection.isEmpty();
    }

    // A new destination id: its predecessor's runs and retries no longer count.
    void forgetDestination()
    {
        m_state.pendingTriggerReason.reset();
        m_state.consumedRetryEntries.clear();
        // The boundary and the active context may name different runs, or only one may exist, so
        // both are recorded. Later reports with these ids are then ignored.
        if (m_incoming.runDirtyBoundary)
            m_state.invalidatedRunIds.insert(m_incoming.runDirtyBoundary->context.runId);
        if (m_incoming.exportRunState.activeContext)
            m_state.invalidatedRunIds.insert(m_incoming.exportRunState.activeContext->runId);
        m_state.runDirtyBoundary.reset();
    }

    static void addPendingIds(ScopeDirtyState& entry, const QSet<QString>& ids)
    {
        for (const QString& assetId : ids) {
            // A full reconciliation already covers any single asset, so ids are no longer
            // collected.
            if (entry.pendingFullReconciliation)
                return;
            // Tested before the limit, so an id that is already pending cannot overflow a full
            // set.
            if (entry.pendingAssetIds.contains(assetId))
                continue;
            // With 498 ids pending and three new ones, two bring the set to 500 and the third
            // empties it and sets the full flag.
            if (entry.pendingAssetIds.size() >= AutoSyncReducer::kMaximumPendingAssetIds) {
                entry.pendingAssetIds = {};
                entry.pendingFullReconciliation = true;
                return;
            }
            entry.pendingAssetIds.insert(assetId);
        }
    }

    void reconcileSelectedScopes()
    {
        const QString id = *m_state.destination.stableId;
        AutoSyncDirtyState dirty = m_state.dirtyStateByDestination.value(id);
        for (const AutoExportLibraryScope scope : m_incoming.scopeSelection.enabledScopes()) {
            AutoSyncReducer::noteChangedScope(scope, id, m_state);
            ScopeDirtyState entry = dirty.state(scope);
            // The full pass replaces the single ids; a pending placement reconciliation stays set.
            entry.pendingAssetIds = {};
            entry.pendingFullReconciliation = true;
            dirty.setState(entry, scope);
        }
        storeDirty(id, dirty);
    }

    void storeDirty(const QString& id, AutoSyncDirtyState dirty)
    {
        dirty.lastUpdatedAt = m_now;
        // Memory takes a copy first, since the effect then moves the value away. Both hold the
        // same timestamp.
        m_state.dirtyStateByDestination.insert(id, dirty);
        m_effects.append(AutoSyncEffect::PersistDirtyState{std::move(dirty), id});
    }

    // A reference, so the caller's state must outlive the reduction; it stays untouched for
    // comparison with m_state.
    const State& m_incoming;
    State m_state;
    Effects m_effects;
    Date m_now;
};

} // namespace

AutoSyncReducer::Step AutoSyncReducer::reduce(const State& state, const AutoSyncEvent& event, Date now)
{
    return std::visit(Reduction(state, now), event.value);
}

} // namespace lv
