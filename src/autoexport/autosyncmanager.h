#pragma once

#include "autoexport/autosyncenvironment.h"
#include "autoexport/autosyncreducer.h"
#include "model/autoexport/autosyncevent.h"
#include "model/autoexport/autosyncretrystate.h"
#include "model/autoexport/autosyncstate.h"
#include "model/records/exportplacement.h"
#include "model/runs/exportrunsummary.h"
#include "persistence/autoexport/autosynccancellable.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"
#include "platform/core/logger.h"
#include "platform/core/observablesubscription.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace lv {

// Runs Auto Export: turns what it hears from its environment into reducer events,
// one at a time in arrival order, publishes the reducer's state and carries out its
// effects (timers, automatic runs, state files, retry bookkeeping). Main thread.
class AutoSyncManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(lv::AutoSyncState state READ state NOTIFY stateChanged)
    Q_PROPERTY(std::optional<lv::ExportRunSummary> lastRunSummary READ lastRunSummary NOTIFY lastRunSummaryChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(lv::AutoSyncRetryState currentRetryState READ currentRetryState NOTIFY currentRetryStateChanged)

public:
    static constexpr auto kEnabledKey = "AutoSync.enabled";

    explicit AutoSyncManager(QObject* parent = nullptr);
    ~AutoSyncManager() override;

    // Effective once: subscribes to the environment and switches on when the
    // defaults say so.
    void attach(AutoSyncEnvironment environment);
    void setEnabled(bool enabled);
    // For the quit: stops the timers and the automatic run and hears nothing
    // more, leaving the stored setting as it is. There is no way back.
    void hold();
    // The only way into the reducer; an event raised while one is handled waits
    // until that one's effects are done.
    void dispatch(const AutoSyncEvent& event);

    const AutoSyncState& state() const { return m_state; }
    const std::optional<ExportRunSummary>& lastRunSummary() const { return m_lastRunSummary; }
    bool isEnabled() const { return m_isEnabled; }
    const AutoSyncRetryState& currentRetryState() const { return m_currentRetryState; }
    const AutoSyncReducer::State& reducerState() const { return m_reducerState; }

    // The retry gate the export manager asks during automatic runs.
    bool isEligibleForAutoExport(const QString& assetId, const ExportPlacement& placement, ExportVariant variant,
                                 Date now) const;
    // The destination is writable and has room again: the versions of the current
    // destination that waited for the user's retry over one of these conditions
    // are retried as if the user had asked, and Auto Export runs now.
    void releaseDestinationWaits(const QList<AutoSyncFailureCategory>& categories);
    // The conditions a writable destination with room has left behind.
    // While versions wait for room on the current destination,
    // its free space is read this often; this much more than the least seen is room.
    static constexpr double kRoomPollSeconds = 60;
    static constexpr qint64 kRoomFreedBytes = 8LL * 1024 * 1024;
    static inline const QList<AutoSyncFailureCategory> kConditionsOfAWritableDestination{
        AutoSyncFailureCategory::destinationPermission, AutoSyncFailureCategory::destinationNoSpace};
    // The user's retry of one entry of `destinationId`'s list, when it still shows `entry`.
    void updateRetryEntry(const QString& assetId, const AutoSyncRetryScopeKey& scope, ExportVariant variant,
                          const std::optional<QString>& destinationId, const std::optional<RetryEntry>& entry);

signals:
    void stateChanged();
    void lastRunSummaryChanged();
    void isEnabledChanged();
    void currentRetryStateChanged();

private:
    struct RetryLoad {
        AutoSyncRetryState state;
        // Whether the state may be written back to the file.
        bool usable = false;
    };

    // ---- Dispatch ----
    void subscribe();
    void process(const AutoSyncEvent& event);
    void processQueued();
    // A switch heard while an event's effects run waits for them: they belong to
    // the destination that was current.
    void switchWhenIdle(const DestinationSnapshot& snapshot);
    std::optional<QString> currentDestinationId() const { return m_reducerState.destination.stableId; }
    void setIsEnabled(bool enabled);
    void setLastRunSummary(const std::optional<ExportRunSummary>& summary);
    void setCurrentRetryState(const AutoSyncRetryState& state);

    // ---- Effects ----
    void performEffects(const QList<AutoSyncEffect>& effects);
    void perform(const AutoSyncEffect& effect);
    std::shared_ptr<AutoSyncCancellable> scheduleTimer(Date fireAt, std::function<void(AutoSyncManager&)> action);
    void scheduleDebounce(AutoSyncReason reason, Date fireAt);
    void cancelDebounce(AutoSyncReason reason);
    void debounceTimerFired(AutoSyncReason reason);
    void scheduleRetryTimer(Date fireAt);
    void cancelRetryTimer();
    void retryTimerFired(const std::optional<QString>& destinationId);
    void startRun(const StartRunSpec& spec);
    static QList<ExportRunScope> runScopes(const ExportRunScope& scope);
    static Task<void> runFanOut(QPointer<AutoSyncManager> manager, QUuid id, QString destinationId,
                                QList<ExportRunScope> scopes, StartRunSpec spec, AutoSyncEnvironment environment);
    void runFanOutFinished(const QUuid& id, const QString& destinationId);
    void cancelRunFanOut();
    void stopTimersAndFanOut();
    void persistDirtyState(const AutoSyncDirtyState& state, const QString& destinationId);
    void persistRunSummary(const ExportRunSummary& summary, const QString& destinationId);

    // ---- Room on a full destination ----
    bool waitsForRoom() const;
    // Starts or stops the poll as the retry state asks.
    void followRoomWait();
    void stopRoomPoll();
    void measureRoom();
    static Task<void> awaitRoom(QPointer<AutoSyncManager> manager, quint64 poll, Task<std::optional<qint64>> reading);
    void roomMeasured(quint64 poll, const std::optional<qint64>& room);

    // ---- Retries and the destination switch ----
    RetryLoad loadRetryState(const QString& destinationId, bool forceReload);
    bool saveRetryState(const AutoSyncRetryState& state, const QString& destinationId);
    void recoverRetryState(const QString& destinationId);
    void recordRetryFailures(const QList<ExportRunFailureDetail>& failures, const QString& destinationId);
    void pruneDoneRetryEntries(const QString& destinationId);
    bool isVersionDone(const AutoSyncRetryScopeKey& scope, const QString& assetId, ExportVariant variant) const;
    void handleDestinationSnapshot(const DestinationSnapshot& snapshot);
    void switchToDestination(const QString& destinationId);
    void loadDirtyStateOnSwitch(const QString& destinationId);

    AutoSyncState m_state = AutoSyncState::disabled();
    std::optional<ExportRunSummary> m_lastRunSummary;
    bool m_isEnabled = false;
    AutoSyncRetryState m_currentRetryState;
    Logger m_log{QStringLiteral("AutoSync")};
    std::optional<AutoSyncEnvironment> m_environment;
    AutoSyncReducer::State m_reducerState = AutoSyncReducer::State::initial();
    std::vector<ObservableSubscription> m_subscriptions;
    QHash<AutoSyncReason, std::shared_ptr<AutoSyncCancellable>> m_debounceTokens;
    std::shared_ptr<AutoSyncCancellable> m_retryTimerToken;
    std::optional<QString> m_retryTimerDeferredDestinationId;
    QSet<QString> m_failedDirtyStateDestinationIds;
    QSet<QString> m_retryStateRecoveryDestinationIds;
    std::optional<TaskHandle<void>> m_activeRunFanOutTask;
    std::optional<QUuid> m_activeRunFanOutID;
    // A run of the active fan-out wrote files into a writable destination with room.
    bool m_activeRunFanOutProvedRoom = false;
    // The runs of the active fan-out so far, as one summary.
    std::optional<ExportRunSummary> m_activeRunFanOutSummary;
    std::shared_ptr<AutoSyncCancellable> m_roomPollToken;
    // Moves on whenever the poll stops, so that a reading under way is dropped.
    quint64 m_roomPoll = 0;
    bool m_roomMeasuring = false;
    // The least room seen since the versions began to wait.
    std::optional<qint64> m_leastRoom;
    bool m_isAttached = false;
    bool m_isHeld = false;
    bool m_dispatching = false;
    // Events, and destination switches, heard while an event was handled.
    QList<std::variant<AutoSyncEvent, DestinationSnapshot>> m_queued;
};

} // namespace lv
