/*
 * Keeps the state that record stores share: load state, change publication, waits and the gate for
 * mutations. The property setters emit only on a real change, and a settled state resumes the
 * coroutines parked in waitUntilSettled. Changes are noted on a notifier made at first use, whose
 * callback is publishChanges. The waits hold the store weakly and test it again after each
 * suspension, since it may be destroyed meanwhile.
 */
#include "records/recordstorebase.h"

#include "platform/async/cancellation.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"
#include "platform/fs/syscalls.h"

namespace lv {

RecordStoreBase::RecordStoreBase(Labels labels, RecordStoreEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_labels(std::move(labels))
    , m_environment(std::move(environment))
    , m_logger(std::make_shared<Logger>(m_labels.logCategory))
    , m_ioQueue(std::make_shared<SerialQueue>(m_labels.queueLabel, QualityOfService::utility))
{
    createStoreDirectory(m_environment.storeRootPath);
}

RecordStoreBase::~RecordStoreBase()
{
    // The notifier's callback captures this and calls virtual methods, so it goes before the rest
    // is torn down.
    m_changeNotifier.reset();
    // Nothing else could resume these waiters once the store is gone.
    resumeSettleWaiters();
}

void RecordStoreBase::setConvertHEICToJPEG(bool convert)
{
    assertMainThread();
    if (convert == m_convertHEICToJPEG)
        return;
    m_convertHEICToJPEG = convert;
    emit convertHEICToJPEGChanged();
}

void RecordStoreBase::setState(RecordStoreState state)
{
    // A state set while a configuration is pending is dropped, not queued. The pending flag must
    // be cleared before the setState that settles the store.
    if (m_configurationPending)
        return;
    if (state != m_state) {
        m_state = state;
        emit stateChanged();
    }
    // Runs for an unchanged state too: setState(ready) on a store that is already ready releases
    // those who waited out a pending configuration.
    if (state != RecordStoreState::loading)
        resumeSettleWaiters();
}

// Skips the pending check in setState, so loading can be shown during a pending configuration.
// Waiters stay parked.
void RecordStoreBase::forceLoadingState()
{
    if (m_state == RecordStoreState::loading)
        return;
    m_state = RecordStoreState::loading;
    emit stateChanged();
}

void RecordStoreBase::setConfigurationPending(bool pending)
{
    if (pending == m_configurationPending)
        return;
    m_configurationPending = pending;
    emit configurationPendingChanged();
}

void RecordStoreBase::setPersistenceError(std::optional<QString> message)
{
    if (message == m_persistenceError)
        return;
    m_persistenceError = std::move(message);
    emit persistenceErrorChanged();
}

void RecordStoreBase::setConfiguredDestinationId(std::optional<QString> destinationId)
{
    if (destinationId == m_configuredDestinationId)
        return;
    m_configuredDestinationId = std::move(destinationId);
    emit configuredDestinationIdChanged();
}

RecordStoreChangeNotifier& RecordStoreBase::changeNotifier()
{
    if (!m_changeNotifier)
        m_changeNotifier = std::make_unique<RecordStoreChangeNotifier>(m_environment.notificationClock,
                                                                       [this] { publishChanges(); });
    return *m_changeNotifier;
}

void RecordStoreBase::notePublication()
{
    changeNotifier().noteChange();
}

void RecordStoreBase::publishNow()
{
    changeNotifier().flushNow();
}

void RecordStoreBase::publishPendingChanges()
{
    // Reads the member, not changeNotifier(), so that asking does not create a notifier.
    if (m_changeNotifier && m_changeNotifier->hasPendingPublication())
        publishNow();
}

void RecordStoreBase::publishChanges()
{
    // Taken and cleared before anything is emitted, so a request for all tiles made by a slot is
    // kept for the next publication.
    const bool allTiles = std::exchange(m_invalidatesAllTiles, false);
    // Comes before the signals, so their slots read refreshed observers.
    refreshDerivedObservers();
    ++m_mutationCounter;
    emit mutationCounterChanged();
    publishTileChanges(allTiles);
}

void RecordStoreBase::bumpTileHistoryRevision()
{
    ++m_tileHistoryRevision;
    emit tileHistoryRevisionChanged();
}

// A failure is only logged, so the constructor completes without the directory.
void RecordStoreBase::createStoreDirectory(const QString& path) const
{
    if (const int error = sys::makeFolders(path)) {
        const Error failure = Error::posix(error, {}, path);
        m_logger->error(m_labels.directoryFailureFormat, failure.description(), errorSignature(failure));
    }
}

ConfigureSignpost RecordStoreBase::beginConfigureSignpost() const
{
    if (m_environment.signposter)
        return ConfigureSignpost::begin(m_labels.signpostLabel, *m_environment.signposter);
    return ConfigureSignpost::begin(m_labels.signpostLabel);
}

Task<void> RecordStoreBase::waitUntilSettled()
{
    assertMainThread();
    const QPointer<RecordStoreBase> self(this);
    // Tested again after each resume, because the store may have gone back to loading before this
    // coroutine runs.
    while (self && (self->m_configurationPending || self->m_state == RecordStoreState::loading)) {
        if (co_await isCancelled())
            co_return;
        const QUuid key = QUuid::createUuid();
        auto suspension = withCheckedContinuation<void>(
            [self, key](Continuation<void> continuation) {
                if (self)
                    self->m_settleWaiters.insert(key, continuation);
                else
                    continuation.resume();
            },
            QStringLiteral("waitUntilSettled()"));
        // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
        auto guarded = withCancellationHandler(std::move(suspension), [self, key] {
            // The removal is posted so that it touches the waiter map on the main thread, as the
            // rest of this method does.
            postToMainThread([self, key] {
                if (!self)
                    return;
                const auto waiter = self->m_settleWaiters.find(key);
                // Whoever takes a waiter out of the map resumes it. A missing key means
                // resumeSettleWaiters came first, and the continuation must not be resumed twice.
                if (waiter == self->m_settleWaiters.end())
                    return;
                const Continuation<void> continuation = *waiter;
                self->m_settleWaiters.erase(waiter);
                continuation.resume();
            });
        });
        co_await std::move(guarded);
    }
}

void RecordStoreBase::resumeSettleWaiters()
{
    // The map is emptied before the first resume, so a waiter that parks again lands in the new
    // map and waits for the next round.
    for (const Continuation<void>& waiter : std::exchange(m_settleWaiters, {}))
        waiter.resume();
}

void RecordStoreBase::addCancellationCleanup(std::function<Task<void>(QPointer<RecordStoreBase>)> body)
{
    const QUuid key = QUuid::createUuid();
    const QPointer<RecordStoreBase> self(this);
    // The entry stays until its body has finished, which is what awaitEveryCleanup relies on.
    m_cancellationCleanups.insert(key, spawn([self, key, body = std::move(body)]() -> Task<void> {
        auto run = body(self);
        co_await std::move(run);
        if (self)
            self->m_cancellationCleanups.remove(key);
    }));
}

Task<bool> RecordStoreBase::awaitEveryCleanup(QPointer<RecordStoreBase> store)
{
    while (store && !store->m_cancellationCleanups.isEmpty()) {
        // Works on a copy, since cleanups remove themselves during the waits. The outer loop picks
        // up those added meanwhile.
        const QList<TaskHandle<void>> cleanups = store->m_cancellationCleanups.values();
        for (const TaskHandle<void>& cleanup : cleanups) {
            auto done = cleanup.value();
            co_await std::move(done);
        }
    }
    co_return bool(store);
}

Task<bool> RecordStoreBase::waitWhileAdmissionClosed(QPointer<RecordStoreBase> store)
{
    // The gate may have closed again between the wake-up and this turn, so one wait is not enough.
    while (store && store->m_mutationAdmission.isClosed()) {
        auto open = store->m_mutationAdmission.waitUntilOpen(false);
        co_await std::move(open);
    }
    co_return bool(store);
}

// Opens the gate for one synchronous section and leaves it closed afterwards, whatever it was
// before.
void RecordStoreBase::runAdmittedSection(const std::function<void()>& section)
{
    m_mutationAdmission.setClosed(false);
    m_mutationAdmission.enter();
    section();
    m_mutationAdmission.leave();
    m_mutationAdmission.setClosed(true);
}

// Moves both numbers together, so that a load begun under an earlier generation can be told from
// the current one.
void RecordStoreBase::raiseLoadGeneration()
{
    ++m_loadGeneration;
    m_latestLoad->setCurrent(m_loadGeneration);
}

} // namespace lv
