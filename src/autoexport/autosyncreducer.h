#pragma once

#include "model/autoexport/autoexportlibraryscope.h"
#include "model/autoexport/autoexportscopeselection.h"
#include "model/autoexport/autosyncdirtystate.h"
#include "model/autoexport/autosynceffect.h"
#include "model/autoexport/autosyncevent.h"
#include "model/autoexport/autosyncreason.h"
#include "model/autoexport/autosyncretryscopekey.h"
#include "model/autoexport/autosyncretrystate.h"
#include "model/autoexport/autosyncstate.h"
#include "model/autoexport/retryentry.h"
#include "model/destination/destinationsnapshot.h"
#include "model/records/exportvariant.h"
#include "model/runs/exportruncontext.h"
#include "model/runs/exportrunstate.h"
#include "model/runs/exportrunsummary.h"
#include "model/runs/exportversionselection.h"
#include "platform/core/date.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace lv {

// Every decision of Auto Export: (state, event, time) to (state, ordered effects).
// Pure and total: it reads no clock or file and never throws.
class AutoSyncReducer {
public:
    using Effects = QList<AutoSyncEffect>;

    // The automatic run whose completion may clear dirty scopes.
    struct RunDirtyBoundary {
        ExportRunContext context;
        QString destinationId;
        // Scopes that changed while the run lasted; a completed run leaves them dirty.
        QSet<AutoExportLibraryScope> changedScopes;

        friend bool operator==(const RunDirtyBoundary&, const RunDirtyBoundary&) = default;
    };

    // The schedule that the closing step made itself when a run or a wait ended.
    struct ResumeHookSchedule {
        AutoSyncReason reason = AutoSyncReason::photosChanged;
        Date fireAt;

        friend bool operator==(const ResumeHookSchedule&, const ResumeHookSchedule&) = default;
    };

    struct RetryPosition {
        AutoSyncRetryScopeKey scope;
        QString assetId;
        ExportVariant variant = ExportVariant::original;

        friend bool operator==(const RetryPosition&, const RetryPosition&) = default;
    };

    struct State {
        AutoSyncState current = AutoSyncState::disabled();
        bool enabled = false;
        DestinationSnapshot destination = DestinationSnapshot::empty();
        AutoExportScopeSelection scopeSelection;
        ExportVersionSelection versionSelection = ExportVersionSelection::edited;
        bool convertHEICToJPEG = false;
        bool importActive = false;
        bool photosAuthorized = true;
        ExportRunState exportRunState = ExportRunState::idle();
        QHash<QString, AutoSyncDirtyState> dirtyStateByDestination;
        std::optional<AutoSyncReason> pendingTriggerReason;
        std::optional<RunDirtyBoundary> runDirtyBoundary;
        // Runs of a destination that is no longer current; only grows.
        QSet<QUuid> invalidatedRunIds;
        QHash<QString, AutoSyncRetryState> retryStateByDestination;
        // Entries whose due time already led to a retry.
        QHash<RetryPosition, RetryEntry> consumedRetryEntries;
        std::optional<Date> retryTimerFireAt;
        std::optional<ResumeHookSchedule> resumeHookSchedule;
        bool resumeSuppressedForStop = false;

        static State initial() { return {}; }

        friend bool operator==(const State&, const State&) = default;
    };

    struct Step {
        State state;
        Effects effects;
    };

    using OutstandingEntry = std::pair<RetryPosition, RetryEntry>;

    static Step reduce(const State& state, const AutoSyncEvent& event, Date now);

    static AutoSyncState evaluate(const State& state, const AutoSyncState& previous,
                                  std::optional<AutoSyncReason> trigger, Date now, Effects& effects);
    static double debounceDelay(AutoSyncReason reason);
    // photosChanged and photosChangeFallback: work the dirty state keeps.
    static bool isPhotoChangeReason(AutoSyncReason reason);
    static bool canStartRun(const State& state);
    static bool keepsPendingTrigger(std::optional<AutoSyncReason> pending, AutoSyncReason trigger,
                                    const AutoSyncState& previous);
    // Ends the handling of an event. The undo flag is set only by a completed run
    // that its destination stopped.
    static void close(const State& incoming, State& state, Effects& effects, std::optional<AutoSyncReason> trigger,
                      Date now, bool undoResume = false);

    // Entries of the current destination's selected scopes that the retry timer
    // will retry; in no particular order.
    static QList<OutstandingEntry> outstandingRetryEntries(const State& state);
    static void rescheduleRetryTimer(State& state, const State& incoming, Effects& effects);
    // Marks every outstanding entry due at `now` as consumed; false when none is due.
    static bool consumeDueRetryEntries(State& state, Date now);
    // The scope a retry-state key names: "timeline", "favorites", or "album:" and
    // "shared-album:" followed by a non-empty placement id; nothing for any other key.
    static std::optional<AutoSyncRetryScopeKey> retryScopeKey(const QString& key);
    static bool isRetryEntryCurrent(const RetryPosition& position, const RetryEntry& entry,
                                    const AutoSyncRetryState& retryState);

    static void beginRunDirtyBoundary(const ExportRunContext& context, const QString& destinationId, State& state);
    static void noteChangedScope(AutoExportLibraryScope scope, const QString& destinationId, State& state);
    static QSet<AutoExportLibraryScope> coveredScopes(const ExportRunContext& context,
                                                      const AutoExportScopeSelection& selection);
    static void clearCompletedRunDirtyScopes(const ExportRunSummary& summary, State& state, Date now,
                                             Effects& effects);

    // A scope holds at most this many pending asset ids; one more asks for a full reconciliation.
    static constexpr qsizetype kMaximumPendingAssetIds = 500;

    AutoSyncReducer() = delete;
};

inline size_t qHash(const AutoSyncReducer::RetryPosition& position, size_t seed = 0)
{
    return qHashMulti(seed, position.scope, position.assetId, static_cast<int>(position.variant));
}

} // namespace lv
