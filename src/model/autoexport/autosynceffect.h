/*
 * Describes the reducer's requests as plain data: one small struct for each kind of action,
 * wrapped in a variant. Nothing here carries anything out; the receiver finds the active case and
 * acts on its fields. Each case compares by value, which lets the variant and its wrapper compare
 * too.
 */
#pragma once

#include "model/autoexport/autosyncdirtystate.h"
#include "model/autoexport/autosyncreason.h"
#include "model/runs/exportrunfailuredetail.h"
#include "model/runs/exportrunsummary.h"
#include "model/runs/startrunspec.h"
#include "platform/core/date.h"

#include <QList>
#include <QString>

#include <variant>

namespace lv {

// What the Auto Export reducer asks its manager to do.
struct AutoSyncEffect {
    struct ScheduleDebounce {
        AutoSyncReason reason = AutoSyncReason::appLaunch;
        Date fireAt;
        friend bool operator==(const ScheduleDebounce&, const ScheduleDebounce&) = default;
    };
    // Names the wait by its reason alone, whatever its fireAt was.
    struct CancelDebounce {
        AutoSyncReason reason = AutoSyncReason::appLaunch;
        friend bool operator==(const CancelDebounce&, const CancelDebounce&) = default;
    };
    struct ScheduleRetryTimer {
        Date fireAt;
        friend bool operator==(const ScheduleRetryTimer&, const ScheduleRetryTimer&) = default;
    };
    struct StartRun {
        StartRunSpec spec;
        friend bool operator==(const StartRun&, const StartRun&) = default;
    };
    // Holds the whole state, not a change to it, together with the id of the destination it
    // belongs to.
    struct PersistDirtyState {
        AutoSyncDirtyState dirtyState;
        QString destinationId;
        friend bool operator==(const PersistDirtyState&, const PersistDirtyState&) = default;
    };
    struct PersistRunSummary {
        ExportRunSummary summary;
        QString destinationId;
        friend bool operator==(const PersistRunSummary&, const PersistRunSummary&) = default;
    };
    struct RecordRetryFailures {
        QList<ExportRunFailureDetail> failures;
        QString destinationId;
        friend bool operator==(const RecordRetryFailures&, const RecordRetryFailures&) = default;
    };
    struct PruneDoneRetryEntries {
        QString destinationId;
        friend bool operator==(const PruneDoneRetryEntries&, const PruneDoneRetryEntries&) = default;
    };
    struct CancelRetryTimer {
        friend bool operator==(const CancelRetryTimer&, const CancelRetryTimer&) = default;
    };

    using Value = std::variant<ScheduleDebounce, CancelDebounce, ScheduleRetryTimer, StartRun, PersistDirtyState,
                               PersistRunSummary, RecordRetryFailures, PruneDoneRetryEntries, CancelRetryTimer>;

    // An effect can't be default-constructed, since the constructor below suppresses the default
    // one, so making an effect means choosing a case.
    Value value;

    // Implicit, so that a case converts to the effect it names.
    template <class Case>
        requires std::is_constructible_v<Value, Case&&>
    AutoSyncEffect(Case&& effect)
        : value(std::forward<Case>(effect))
    {
    }

    // Equal only if both hold the same case with equal fields: two CancelRetryTimer effects are
    // equal, while a ScheduleDebounce and a CancelDebounce with the same reason are not.
    friend bool operator==(const AutoSyncEffect&, const AutoSyncEffect&) = default;
};

} // namespace lv
