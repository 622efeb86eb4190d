/*
 * Drives Auto Export as a state machine: subscriptions and the on/off switch raise events, the
 * reducer turns each into a new state and a list of effects, and the effects are then performed.
 * An event raised while another is being processed waits in m_queued, as do destination snapshots,
 * so one step finishes before the next begins. Events need the environment that attach() sets and
 * are dropped before it, and also once hold() was called. The public entry points expect the main
 * thread.
 */
#include "autoexport/autosyncmanager.h"

#include "autoexport/autoexportscopeproviding.h"
#include "autoexport/autosyncexportrunning.h"
#include "autoexport/autosyncimportproviding.h"
#include "destination/autosyncdestinationproviding.h"
#include "persistence/autoexport/autosyncclock.h"
#include "photolibrary/autosyncphotosauthorizationproviding.h"
#include "photolibrary/photolibrarychangeproviding.h"
#include "platform/async/mainthread.h"
#include "platform/core/userdefaults.h"

#include <QPointer>

namespace lv {

namespace {

// A bridge subscription that hands on only values that differ from the last one.
template <class Value, class Handler>
ObservableSubscription distinctValues(const BridgePublisher<Value>& publisher, Handler handler)
{
    // Shared, so that any copy of the callback compares with the same last value. It starts empty,
    // so the first value passes: true, true, false is handed on as true, false.
    auto last = std::make_shared<std::optional<Value>>();
    auto subscription = std::make_shared<BridgeCancellable<Value>>(
        publisher.sink([last, handler = std::move(handler)](const Value& value) {
            if (*last && **last == value)
                return;
            *last = value;
            // The value is already recorded here, so the same value arriving again from within the
            // handler is dropped.
            handler(value);
        }));
    return ObservableSubscription([subscription] { subscription->cancel(); });
}

// The events on which Auto Export would start a run.
bool isAttempt(const AutoSyncEvent& event)
{
    return std::holds_alternative<AutoSyncEvent::PhotosChanged>(event.value)
        || std::holds_alternative<AutoSyncEvent::DebounceFired>(event.value)
        || std::holds_alternative<AutoSyncEvent::RetryTimerFired>(event.value)
        || std::holds_alternative<AutoSyncEvent::RunNowRequested>(event.value);
}

} // namespace

AutoSyncManager::AutoSyncManager(QObject* parent)
    : QObject(parent)
{
}

AutoSyncManager::~AutoSyncManager()
{
    stopTimersAndFanOut();
}

void AutoSyncManager::hold()
{
    assertMainThread();
    if (m_isHeld)
        return;
    // Set before the teardown, so that whatever the steps below still raise is dropped in
    // process().
    m_isHeld = true;
    m_subscriptions.clear();
    m_queued.clear();
    stopTimersAndFanOut();
    if (m_isAttached)
        m_environment->exportRunner->cancelAutomaticRun();
}

void AutoSyncManager::attach(AutoSyncEnvironment environment)
{
    assertMainThread();
    if (m_isAttached) {
        m_log.debug("attach called more than once; ignoring");
        return;
    }
    // Held before it was attached: nothing is subscribed and the environment stays unset.
    if (m_isHeld)
        return;
    m_isAttached = true;
    // Set before subscribing, because subscribe() reads it and process() would drop an event
    // delivered during the subscription.
    m_environment = std::move(environment);
    subscribe();
    const bool enabled = m_environment->userDefaults->boolValue(QString::fromLatin1(kEnabledKey));
    setIsEnabled(enabled);
    // Sent after subscribing, so the reducer already has any values the subscriptions delivered at
    // once.
    dispatch(AutoSyncEvent::EnabledChanged{enabled});
}

void AutoSyncManager::subscribe()
{
    // The callbacks may outlive the manager; the guarded pointer is then null and they do nothing.
    const QPointer<AutoSyncManager> self(this);
    const AutoSyncEnvironment& environment = *m_environment;
    auto lastSnapshot = std::make_shared<std::optional<DestinationSnapshot>>();
    m_subscriptions.push_back(environment.destination->subscribe([self, lastSnapshot](const DestinationSnapshot& snapshot) {
        if (!self || *lastSnapshot == snapshot)
            return;
        *lastSnapshot = snapshot;
        // A snapshot does not become an event of its own: the switch it causes raises events
        // itself.
        self->switchWhenIdle(snapshot);
    }));
    const auto dispatching = [self](auto makeEvent) {
        return [self, makeEvent](const auto& value) {
            if (self)
                self->dispatch(makeEvent(value));
        };
    };
    m_subscriptions.push_back(distinctValues(environment.scopes->selectionPublisher(), dispatching([](const auto& v) {
        return AutoSyncEvent::ScopeSelectionChanged{v};
    })));
    m_subscriptions.push_back(distinctValues(environment.importing->exportBlockedPublisher(),
                                             dispatching([](bool v) { return AutoSyncEvent::ImportStateChanged{v}; })));
    m_subscriptions.push_back(distinctValues(environment.exportRunner->runStatePublisher(), dispatching([](const auto& v) {
        return AutoSyncEvent::ExportRunStateChanged{v};
    })));
    m_subscriptions.push_back(distinctValues(environment.exportRunner->versionSelectionPublisher(),
                                             dispatching([](ExportVersionSelection v) {
                                                 return AutoSyncEvent::VersionSelectionChanged{v};
                                             })));
    m_subscriptions.push_back(distinctValues(environment.exportRunner->convertHEICToJPEGPublisher(),
                                             dispatching([](bool v) { return AutoSyncEvent::ConvertHEICToJPEGChanged{v}; })));
    m_subscriptions.push_back(distinctValues(environment.photosAuthorization->isAuthorizedPublisher(),
                                             dispatching([](bool v) { return AutoSyncEvent::PhotosAuthorizationChanged{v}; })));
    // Not passed through distinctValues(): two equal change reports are still two changes.
    m_subscriptions.push_back(environment.photos->changes(dispatching([](const PhotoLibraryChangeProviding::Result& result) {
        if (const auto* change = std::get_if<PhotoLibraryPersistentChangeEvent>(&result))
            return AutoSyncEvent{AutoSyncEvent::PhotosChanged{*change}};
        return AutoSyncEvent{AutoSyncEvent::PhotosChangeFetchFailed{std::get<PhotoLibraryPersistentChangeFetchError>(result)}};
    })));
}

void AutoSyncManager::setEnabled(bool enabled)
{
    assertMainThread();
    // Before attach() the choice is not stored, and attach() then replaces it with the stored
    // setting.
    if (m_isAttached)
        m_environment->userDefaults->setValue(QString::fromLatin1(kEnabledKey), enabled);
    setIsEnabled(enabled);
    if (enabled) {
        dispatch(AutoSyncEvent::EnabledChanged{true});
        return;
    }
    m_retryTimerDeferredDestinationId.reset();
    cancelRunFanOut();
    dispatch(AutoSyncEvent::EnabledChanged{false});
    // Cancelled after the event, so a run state change this causes reaches the reducer after it
    // has learned that Auto Export is off.
    if (m_isAttached)
        m_environment->exportRunner->cancelAutomaticRun();
}

void AutoSyncManager::dispatch(const AutoSyncEvent& event)
{
    assertMainThread();
    // Signals and effects of a running step can lead back here. Queueing the new event lets the
    // step perform its remaining effects before the state is reduced again.
    if (m_dispatching) {
        m_queued.append(event);
        return;
    }
    m_dispatching = true;
    process(event);
    processQueued();
    m_dispatching = false;
}

void AutoSyncManager::switchWhenIdle(const DestinationSnapshot& snapshot)
{
    if (m_dispatching)
        m_queued.append(snapshot);
    else
        handleDestinationSnapshot(snapshot);
}

void AutoSyncManager::processQueued()
{
    while (!m_queued.isEmpty()) {
        // Taken out before it is handled, since handling it may append to the queue, clear it
        // through hold() or drain the rest in a nested dispatch().
        const auto next = m_queued.takeFirst();
        if (const auto* event = std::get_if<AutoSyncEvent>(&next)) {
            process(*event);
            continue;
        }
        // As from outside: the switch's own events are handled as it raises them.
        m_dispatching = false;
        handleDestinationSnapshot(std::get<DestinationSnapshot>(next));
        // A nested dispatch() leaves the flag false, but the outer one is still running, so it is
        // set again for the remaining entries.
        m_dispatching = true;
    }
}

void AutoSyncManager::process(const AutoSyncEvent& event)
{
    if (!m_environment) {
        m_log.error("dispatch called before attach — dropping event %{private,mask.hash}s", describe(event));
        return;
    }
    if (m_isHeld)
        return;
    const Date now = m_environment->clock->now();
    AutoSyncReducer::Step step = AutoSyncReducer::reduce(m_reducerState, event, now);
    m_reducerState = std::move(step.state);
    // The new reducer state is in place before the signal. A step that leaves the current state
    // equal emits nothing, yet its effects still run.
    if (m_state != m_reducerState.current) {
        m_state = m_reducerState.current;
        emit stateChanged();
    }
    performEffects(step.effects);
    // An attempt that ends up waiting for the destination asks for another look at it; other
    // events, such as a changed setting, do not.
    if (isAttempt(event) && m_state == AutoSyncState::waiting(AutoSyncBlockedReason::destinationUnavailable))
        m_environment->destination->recheckUnavailable();
}

// Touches neither the stored setting nor the reducer; the callers see to those.
void AutoSyncManager::setIsEnabled(bool enabled)
{
    if (m_isEnabled == enabled)
        return;
    m_isEnabled = enabled;
    emit isEnabledChanged();
}

void AutoSyncManager::setLastRunSummary(const std::optional<ExportRunSummary>& summary)
{
    if (m_lastRunSummary == summary)
        return;
    m_lastRunSummary = summary;
    emit lastRunSummaryChanged();
}

void AutoSyncManager::setCurrentRetryState(const AutoSyncRetryState& state)
{
    if (m_currentRetryState == state)
        return;
    m_currentRetryState = state;
    emit currentRetryStateChanged();
    // Runs once the new state is in place, and not at all for an equal one.
    followRoomWait();
}

} // namespace lv
