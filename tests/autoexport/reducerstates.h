/*
 * Provides the common ground of the reducer tests: printers for states and effects, a fixed
 * current time, and builders for states, runs and retry entries. The builders fill in fields
 * directly instead of sending events, so a state made here has no effects or timers behind it.
 * Tests alter such a state, pass it to reduce and compare the resulting state and effects by
 * value.
 */
#pragma once

#include "autoexport/autosyncreducer.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <ostream>

namespace lv {

// Readable failure messages for the reducer's outputs.
inline void PrintTo(const AutoSyncState& state, std::ostream* out)
{
    // Indexed by the numeric value of the kind, so the names must stay in the order of the enum
    // and a new kind needs an entry here.
    static const char* const kinds[] = {"waiting", "scheduled", "blocked", "running", "disabled", "idle"};
    *out << kinds[static_cast<int>(state.kind)];
    if (state.kind == AutoSyncState::Kind::waiting || state.kind == AutoSyncState::Kind::blocked)
        *out << "(" << toRawValue(state.blockedReason).toStdString() << ")";
    if (state.kind == AutoSyncState::Kind::scheduled || state.kind == AutoSyncState::Kind::running)
        *out << "(" << toRawValue(state.reason).toStdString();
    if (state.kind == AutoSyncState::Kind::scheduled)
        *out << " at " << state.fireAt.secondsSinceReferenceDate();
    if (state.kind == AutoSyncState::Kind::scheduled || state.kind == AutoSyncState::Kind::running)
        *out << ")";
}

// Declared in the namespace of the type, where GoogleTest finds it by argument-dependent lookup.
inline void PrintTo(const AutoSyncEffect& effect, std::ostream* out)
{
    // The branches must be constexpr, because each one uses members that only its own alternative
    // has. The last one takes whatever is not listed, so a new effect needs its own branch or it
    // prints as cancelRetryTimer.
    std::visit(
        [out](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, AutoSyncEffect::ScheduleDebounce>)
                *out << "scheduleDebounce(" << toRawValue(value.reason).toStdString() << ", "
                     << value.fireAt.secondsSinceReferenceDate() << ")";
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::CancelDebounce>)
                *out << "cancelDebounce(" << toRawValue(value.reason).toStdString() << ")";
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::ScheduleRetryTimer>)
                *out << "scheduleRetryTimer(" << value.fireAt.secondsSinceReferenceDate() << ")";
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::StartRun>)
                *out << "startRun(" << toRawValue(value.spec.reason).toStdString() << ")";
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::PersistDirtyState>)
                *out << "persistDirtyState(" << value.destinationId.toStdString() << ")";
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::PersistRunSummary>)
                *out << "persistRunSummary(" << value.destinationId.toStdString() << ")";
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::RecordRetryFailures>)
                *out << "recordRetryFailures(" << value.failures.size() << ")";
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::PruneDoneRetryEntries>)
                *out << "pruneDoneRetryEntries(" << value.destinationId.toStdString() << ")";
            else
                *out << "cancelRetryTimer";
        },
        effect.value);
}

} // namespace lv

namespace lv::test {

using State = AutoSyncReducer::State;
using Effects = AutoSyncReducer::Effects;

// A fixed time keeps results repeatable. It is a whole number of seconds, so offsets such as 30 or
// 600 stay exact and dates can be compared for equality.
inline const Date kNow(800000000.0);
inline const QString kDestinationA = QStringLiteral("A");
inline const QString kDestinationB = QStringLiteral("B");

// Leaves the safety at its default value; tests that need another one set it afterwards.
inline DestinationSnapshot availableDestination(const QString& id)
{
    DestinationSnapshot snapshot;
    snapshot.stableId = id;
    snapshot.isAvailable = true;
    return snapshot;
}

inline AutoExportScopeSelection timelineOnly()
{
    AutoExportScopeSelection selection;
    selection.timeline = true;
    return selection;
}

inline AutoExportScopeSelection allScopes()
{
    return {true, true, true, true};
}

// Enabled, idle, destination A available and safe, the timeline selected.
inline State readyState()
{
    State state = State::initial();
    state.current = AutoSyncState::idle();
    state.enabled = true;
    state.destination = availableDestination(kDestinationA);
    state.scopeSelection = timelineOnly();
    return state;
}

inline ScopeDirtyState pendingIds(const QStringList& ids)
{
    ScopeDirtyState entry;
    entry.pendingAssetIds = QSet<QString>(ids.begin(), ids.end());
    return entry;
}

// With no argument it marks the single asset "asset-1" as pending, and no scope other than the
// timeline is touched.
inline AutoSyncDirtyState dirtyTimeline(const QStringList& ids = {QStringLiteral("asset-1")})
{
    AutoSyncDirtyState dirty;
    dirty.setState(pendingIds(ids), AutoExportLibraryScope::timeline);
    return dirty;
}

inline ExportRunContext autoContext(AutoExportScopeSelection selection = timelineOnly(),
                                    AutoSyncReason reason = AutoSyncReason::photosChanged)
{
    ExportRunContext context;
    // A new id for every call, so two contexts with the same arguments are still different runs.
    // Keep one context and pass it on when its state and summary have to match.
    context.runId = QUuid::createUuid();
    context.source = ExportRunSource::autoSync;
    context.visibility = ExportRunVisibility::background;
    context.reason = reason;
    context.scope = ExportRunScope::autoExport(selection);
    context.startedAt = kNow;
    return context;
}

inline ExportRunState autoRunState(const ExportRunContext& context)
{
    return {context, false, true};
}

// An automatic run of A reported and bounded.
inline State runningState(const ExportRunContext& context)
{
    State state = readyState();
    // The context must have a reason, as the optional is dereferenced without a check. autoContext
    // always sets one.
    state.current = AutoSyncState::running(*context.reason);
    state.exportRunState = autoRunState(context);
    // The boundary holds the same context as the run state and names destination A, so both
    // describe one run. Its last part starts empty.
    state.runDirtyBoundary = AutoSyncReducer::RunDirtyBoundary{context, kDestinationA, {}};
    return state;
}

// Ends at kNow, the same moment autoContext starts, and lists no failures; callers overwrite what
// matters to them.
inline ExportRunSummary summaryOf(const ExportRunContext& context, ExportRunResult result)
{
    ExportRunSummary summary;
    summary.context = context;
    summary.endedAt = kNow;
    summary.result = result;
    return summary;
}

// Despite the name, any category can be passed. The rest is fixed, so two calls with the same
// arguments give equal entries, and the comparisons with consumed entries rely on that.
inline RetryEntry transientEntry(Date nextEligibleAt,
                                 AutoSyncFailureCategory category = AutoSyncFailureCategory::photoKitTransient)
{
    return {category, QStringLiteral("PhotoLibrary:3169"), 1, kNow, kNow, nextEligibleAt};
}

// Takes the key and variant as plain text, which lets a test store values that the reducer cannot
// interpret.
inline AutoSyncRetryState retryStateWith(const QString& key, const QString& assetId, const QString& variant,
                                         const RetryEntry& entry)
{
    AutoSyncRetryState retryState;
    retryState.set({key, assetId, variant}, entry);
    return retryState;
}

// The time defaults to kNow; tests that depend on a timer being due pass a later one.
inline AutoSyncReducer::Step reduce(const State& state, const AutoSyncEvent& event, Date now = kNow)
{
    return AutoSyncReducer::reduce(state, event, now);
}

inline AutoSyncEffect scheduleDebounce(AutoSyncReason reason, Date fireAt)
{
    return AutoSyncEffect::ScheduleDebounce{reason, fireAt};
}

inline AutoSyncEffect cancelDebounce(AutoSyncReason reason)
{
    return AutoSyncEffect::CancelDebounce{reason};
}

// A negative argument gives a time before kNow, as used for an entry that is already past.
inline Date after(double seconds)
{
    return kNow.addingSeconds(seconds);
}

} // namespace lv::test
