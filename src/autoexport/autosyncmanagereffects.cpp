/*
 * Carries out the reducer's effects: each one is matched by its type and becomes a timer, a chain
 * of export runs or a write to a store. Timers and finished runs report back through dispatch, so
 * their outcome reaches the reducer as new events. One fan-out at a time is active, and
 * m_activeRunFanOutID names it; a coroutine whose id no longer matches stops at its next check and
 * its end is ignored. Writes that fail are remembered by destination id and tried again when the
 * next run starts. Timers and the fan-out hold the manager through a QPointer, so they may outlive
 * it.
 */
#include "autoexport/autosyncstatestore.h"
#include "autoexport/autosyncexportrunning.h"
#include "autoexport/autosyncmanager.h"
#include "autoexport/autosyncrunsummarystore.h"
#include "persistence/autoexport/autosyncclock.h"
#include "photolibrary/autosyncphotosauthorizationproviding.h"
#include "platform/async/cancellation.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"

#include <QPointer>

#include <algorithm>

namespace lv {

void AutoSyncManager::performEffects(const QList<AutoSyncEffect>& effects)
{
    if (!m_isAttached)
        return;
    for (const AutoSyncEffect& effect : effects)
        perform(effect);
}

void AutoSyncManager::perform(const AutoSyncEffect& effect)
{
    // The final branch takes every type not named above it, so a new effect type needs its own
    // branch, or it would silently cancel the retry timer.
    std::visit(
        [this](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, AutoSyncEffect::ScheduleDebounce>)
                scheduleDebounce(value.reason, value.fireAt);
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::CancelDebounce>)
                cancelDebounce(value.reason);
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::ScheduleRetryTimer>)
                scheduleRetryTimer(value.fireAt);
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::StartRun>)
                startRun(value.spec);
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::PersistDirtyState>)
                persistDirtyState(value.dirtyState, value.destinationId);
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::PersistRunSummary>)
                persistRunSummary(value.summary, value.destinationId);
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::RecordRetryFailures>)
                recordRetryFailures(value.failures, value.destinationId);
            else if constexpr (std::is_same_v<Case, AutoSyncEffect::PruneDoneRetryEntries>)
                pruneDoneRetryEntries(value.destinationId);
            else
                cancelRetryTimer();
        },
        effect.value);
}

namespace {

// A run that wrote files and met neither a full nor a read-only destination has
// seen room and write access there.
bool provesRoomAndAccess(const ExportRunSummary& summary)
{
    // Failures of other kinds do not spoil the proof: 3 files written and 1 failure of another
    // category still count, while a single destinationNoSpace failure among them does not. The
    // reason for stopping is checked as well, since a run can carry it apart from its list of
    // failures.
    return summary.completedCount > 0
        && std::none_of(summary.failures.cbegin(), summary.failures.cend(), [](const ExportRunFailureDetail& failure) {
               return AutoSyncManager::kConditionsOfAWritableDestination.contains(failure.category);
           })
        && (!summary.stoppedBy || !AutoSyncManager::kConditionsOfAWritableDestination.contains(*summary.stoppedBy));
}

// The fan-out's runs so far and its next run as one: the counts and failures of
// all, the start of the first and how the last ended.
ExportRunSummary joined(const ExportRunSummary& earlier, const ExportRunSummary& next)
{
    // Starting from the later run keeps its result and stop reason. Runs with 5 enqueued and 4
    // completed, then 3 and 3, join to 8 and 7, with the earlier failures listed first.
    ExportRunSummary whole = next;
    whole.context = earlier.context;
    whole.enqueuedCount += earlier.enqueuedCount;
    whole.completedCount += earlier.completedCount;
    whole.failedCount += earlier.failedCount;
    whole.skippedCount += earlier.skippedCount;
    whole.failures = earlier.failures + next.failures;
    return whole;
}

// The longest a timer waits before it looks at the wall clock again.
constexpr double kWallClockCheckSeconds = 60;

// Waits for a wall-clock date in steps of at most kWallClockCheckSeconds. The
// clock's timers count only the time the machine is awake, so a date that passed
// while it was suspended is seen at the first step after the wake.
class WallClockTimer : public AutoSyncCancellable, public std::enable_shared_from_this<WallClockTimer> {
public:
    WallClockTimer(std::shared_ptr<AutoSyncClock> clock, Date fireAt, std::function<void()> action)
        : m_clock(std::move(clock))
        , m_fireAt(fireAt)
        , m_action(std::move(action))
    {
    }

    // Arms one wait and returns. A date 150 seconds ahead is reached in waits of 60, 60 and 30
    // seconds, with the remainder worked out anew from the wall clock each time. A date already
    // past leaves a negative remainder, which goes to the clock as it is.
    void step()
    {
        const double remaining = m_fireAt.secondsSince(m_clock->now());
        if (remaining <= kWallClockCheckSeconds) {
            m_step = m_clock->schedule(remaining, m_action);
            return;
        }
        // The pending step keeps the timer, as a scheduled action keeps what it runs.
        m_step = m_clock->schedule(kWallClockCheckSeconds, [self = shared_from_this()] {
            // Keeps a step that still arrives after cancel() from arming another one.
            if (!self->m_cancelled)
                self->step();
        });
    }

    void cancel() override
    {
        // The flag is set first and m_step is emptied before its token is cancelled, so a second
        // cancel finds nothing left to do.
        m_cancelled = true;
        if (m_step)
            std::exchange(m_step, nullptr)->cancel();
    }

private:
    std::shared_ptr<AutoSyncClock> m_clock;
    Date m_fireAt;
    std::function<void()> m_action;
    std::shared_ptr<AutoSyncCancellable> m_step;
    bool m_cancelled = false;
};

} // namespace

std::shared_ptr<AutoSyncCancellable> AutoSyncManager::scheduleTimer(Date fireAt,
                                                                     std::function<void(AutoSyncManager&)> action)
{
    // The manager may be destroyed while the timer waits; the action is then skipped.
    const QPointer<AutoSyncManager> self(this);
    auto timer = std::make_shared<WallClockTimer>(m_environment->clock, fireAt, [self, action = std::move(action)] {
        if (self)
            action(*self);
    });
    // The first step cannot be taken in the constructor, because shared_from_this() needs a
    // shared_ptr that already owns the timer.
    timer->step();
    return timer;
}

void AutoSyncManager::scheduleDebounce(AutoSyncReason reason, Date fireAt)
{
    // There is one timer per reason. Without this the replaced timer would still fire, and would
    // then drop the token of the newer one.
    cancelDebounce(reason);
    m_debounceTokens.insert(reason, scheduleTimer(fireAt, [reason](AutoSyncManager& manager) {
                                manager.debounceTimerFired(reason);
                            }));
}

void AutoSyncManager::cancelDebounce(AutoSyncReason reason)
{
    if (const std::shared_ptr<AutoSyncCancellable> token = m_debounceTokens.take(reason))
        token->cancel();
}

void AutoSyncManager::debounceTimerFired(AutoSyncReason reason)
{
    // The spent token goes before the event is dispatched, because the event's effects may
    // schedule a new debounce for the same reason, and removing the token afterwards would lose
    // it. The authorization is refreshed first as well, so that the reducer decides after the
    // refresh.
    m_debounceTokens.remove(reason);
    m_environment->photosAuthorization->refreshAuthorizationStatus();
    dispatch(AutoSyncEvent::DebounceFired{reason});
}

void AutoSyncManager::scheduleRetryTimer(Date fireAt)
{
    if (m_retryTimerToken)
        m_retryTimerToken->cancel();
    // The timer remembers the destination it was set for, so that retryTimerFired can tell a late
    // firing from one for the current destination.
    const std::optional<QString> destinationId = currentDestinationId();
    m_retryTimerToken = scheduleTimer(fireAt, [destinationId](AutoSyncManager& manager) {
        manager.retryTimerFired(destinationId);
    });
}

void AutoSyncManager::cancelRetryTimer()
{
    if (m_retryTimerToken)
        std::exchange(m_retryTimerToken, nullptr)->cancel();
    // A firing that waits for the fan-out to end is cancelled along with the timer.
    m_retryTimerDeferredDestinationId.reset();
}

void AutoSyncManager::retryTimerFired(const std::optional<QString>& destinationId)
{
    // The token is left alone here, since it may already belong to a timer of the new destination.
    if (destinationId != currentDestinationId())
        return;
    m_retryTimerToken.reset();
    // Handling the event during a fan-out could start another run, and startRun cancels the one in
    // progress.
    if (!m_activeRunFanOutID) {
        dispatch(AutoSyncEvent::RetryTimerFired{});
        return;
    }
    // Delivered when the fan-out in progress ends by itself.
    m_retryTimerDeferredDestinationId = destinationId;
}

void AutoSyncManager::startRun(const StartRunSpec& spec)
{
    if (!m_isAttached)
        return;
    const std::optional<QString> destinationId = currentDestinationId();
    if (destinationId) {
        // State that could not be read or written earlier gets another try before the run begins.
        if (m_retryStateRecoveryDestinationIds.contains(*destinationId))
            recoverRetryState(*destinationId);
        const auto dirty = m_reducerState.dirtyStateByDestination.constFind(*destinationId);
        if (m_failedDirtyStateDestinationIds.contains(*destinationId)
            && dirty != m_reducerState.dirtyStateByDestination.cend())
            persistDirtyState(*dirty, *destinationId);
    }
    // The old fan-out ends even when no destination is left and no new one starts.
    cancelRunFanOut();
    QList<ExportRunScope> scopes = runScopes(spec.scope);
    if (!currentDestinationId())
        return;
    // The id and the cleared results are in place before the spawn, so the coroutine finds them at
    // its first check, and nothing from the previous fan-out counts towards this one.
    const QUuid id = QUuid::createUuid();
    m_activeRunFanOutID = id;
    m_activeRunFanOutProvedRoom = false;
    m_activeRunFanOutSummary.reset();
    m_activeRunFanOutTask = spawn([self = QPointer<AutoSyncManager>(this), id, destination = *currentDestinationId(),
                                   scopes = std::move(scopes), spec, environment = *m_environment] {
        return runFanOut(self, id, destination, scopes, spec, environment);
    });
}

QList<ExportRunScope> AutoSyncManager::runScopes(const ExportRunScope& scope)
{
    // A scope of another kind is a single run. An Auto Export scope becomes one run per enabled
    // library, in the order of enabledScopes(): timeline and albums give two runs. With none
    // enabled the list is empty and the fan-out ends without exporting.
    if (scope.kind != ExportRunScope::Kind::autoExport)
        return {scope};
    QList<ExportRunScope> scopes;
    for (const AutoExportLibraryScope library : scope.autoExportSelection.enabledScopes()) {
        switch (library) {
        case AutoExportLibraryScope::timeline:
            scopes.append(ExportRunScope::timelineFullLibrary());
            break;
        case AutoExportLibraryScope::favorites:
            scopes.append(ExportRunScope::favoritesFull());
            break;
        case AutoExportLibraryScope::albums:
            scopes.append(ExportRunScope::allAlbumsFull());
            break;
        case AutoExportLibraryScope::sharedAlbums:
            scopes.append(ExportRunScope::allSharedAlbumsFull());
            break;
        }
    }
    return scopes;
}

Task<void> AutoSyncManager::runFanOut(QPointer<AutoSyncManager> manager, QUuid id, QString destinationId,
                                      QList<ExportRunScope> scopes, StartRunSpec spec, AutoSyncEnvironment environment)
{
    // Runs on every way out of the coroutine, early returns included. A fan-out that was cancelled
    // or replaced is turned away by the id check in runFanOutFinished.
    const auto finished = qScopeGuard([manager, id, destinationId] {
        if (manager)
            manager->runFanOutFinished(id, destinationId);
    });
    // Has to be asked again after each wait, during which the manager may have gone or started
    // another fan-out.
    const auto current = [&] { return manager && manager->m_activeRunFanOutID == id; };
    for (const ExportRunScope& scope : scopes) {
        // Each co_await stands alone: g++ 12 mis-evaluates one inside a || chain.
        const bool cancelledBeforeRun = co_await isCancelled();
        if (cancelledBeforeRun || !current())
            co_return;
        environment.photosAuthorization->refreshAuthorizationStatus();
        // Read after the refresh, so permission withdrawn between two runs stops the next one.
        if (!manager || !manager->m_reducerState.photosAuthorized)
            co_return;
        ExportRunContext context{QUuid::createUuid(), spec.source, spec.visibility, spec.reason, scope,
                                 spec.selection, environment.clock->now()};
        manager->dispatch(AutoSyncEvent::ExportRunStarted{context, destinationId});
        const ExportRunSummary summary = co_await environment.exportRunner->runExport(context);
        const bool cancelledDuringRun = co_await isCancelled();
        // The summary of a run that was cancelled, replaced or overtaken by a destination switch
        // is dropped, as it no longer describes the current destination's run.
        if (cancelledDuringRun || !current() || manager->currentDestinationId() != destinationId)
            co_return;
        manager->dispatch(AutoSyncEvent::AutoSyncRunCompleted{summary, destinationId});
        if (provesRoomAndAccess(summary))
            manager->m_activeRunFanOutProvedRoom = true;
        // The remaining scopes are left out once a run ends in another way: if the second of three
        // does not complete, the third never starts.
        if (summary.result != ExportRunResult::completed)
            co_return;
    }
}

void AutoSyncManager::runFanOutFinished(const QUuid& id, const QString& destinationId)
{
    // A replaced fan-out must not clear the fields of its successor.
    if (m_activeRunFanOutID != id)
        return;
    // Both results are taken out and the fan-out's fields cleared before anything is dispatched.
    // The calls below can lead to startRun, and clearing afterwards would wipe the fan-out it has
    // just set up.
    const bool deferredFire = m_retryTimerDeferredDestinationId == destinationId;
    m_retryTimerDeferredDestinationId.reset();
    m_activeRunFanOutTask.reset();
    m_activeRunFanOutID.reset();
    m_activeRunFanOutSummary.reset();
    if (std::exchange(m_activeRunFanOutProvedRoom, false) && currentDestinationId() == destinationId)
        releaseDestinationWaits(kConditionsOfAWritableDestination);
    if (deferredFire && currentDestinationId() == destinationId && m_reducerState.enabled)
        dispatch(AutoSyncEvent::RetryTimerFired{});
}

void AutoSyncManager::cancelRunFanOut()
{
    if (m_activeRunFanOutTask)
        m_activeRunFanOutTask->cancel();
    // Without its id the coroutine's end is ignored, so a cancelled fan-out neither delivers a
    // deferred retry nor releases waiting versions.
    m_activeRunFanOutTask.reset();
    m_activeRunFanOutID.reset();
    m_activeRunFanOutSummary.reset();
}

void AutoSyncManager::stopTimersAndFanOut()
{
    cancelRunFanOut();
    stopRoomPoll();
    for (const auto& token : std::as_const(m_debounceTokens))
        token->cancel();
    m_debounceTokens.clear();
    cancelRetryTimer();
}

void AutoSyncManager::persistDirtyState(const AutoSyncDirtyState& state, const QString& destinationId)
{
    try {
        m_environment->dirtyStateStore->save(state, destinationId);
        m_failedDirtyStateDestinationIds.remove(destinationId);
    } catch (const std::exception& error) {
        // The id marks the copy in memory as newer than the file: startRun saves it again, and a
        // switch back to this destination does not load the file over it.
        m_failedDirtyStateDestinationIds.insert(destinationId);
        m_log.error("Failed to persist dirty state for %{public}s: %{private,mask.hash}s [%{public}s]", destinationId,
                    describeError(error), errorSignature(error));
    }
}

void AutoSyncManager::persistRunSummary(const ExportRunSummary& run, const QString& destinationId)
{
    // A fan-out's runs are one automatic run to the user: the summary covers all of them.
    const ExportRunSummary summary = m_activeRunFanOutSummary ? joined(*m_activeRunFanOutSummary, run) : run;
    // Outside a fan-out nothing is carried over. Within one, runs that completed 2 and then 3
    // files are published as 2 and then 5.
    if (m_activeRunFanOutID)
        m_activeRunFanOutSummary = summary;
    // Published before the write, so the user sees the summary even when saving it fails.
    setLastRunSummary(summary);
    try {
        m_environment->runSummaryStore->save(summary, destinationId);
    } catch (const std::exception& error) {
        m_log.error("Failed to persist run summary for %{public}s: %{private,mask.hash}s [%{public}s]", destinationId,
                    describeError(error), errorSignature(error));
    }
}

} // namespace lv
