/*
 * Replays what happened in the photo library since a saved change token and hands the outcome to
 * subscribers. Registration, library callbacks and the scheduler lead to catchUp, which lets one
 * run go at a time and folds later triggers into a single follow-up. A run fetches and enumerates
 * the changes on a pool thread from copied values, then returns to the main thread, where
 * finishCatchUp stores the new token, updates the summary and sends an event or an error. With no
 * token yet, the current one is captured as a baseline and nothing is sent. Adapter state such as
 * the token, the in-flight flag and the subscriber list is changed on the main thread.
 */
#include "photolibrary/photolibrarypersistentchangeadapter.h"

#include "persistence/autoexport/autosyncclock.h"
#include "photolibrary/globalphotochangetokenstore.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/reconciliationscheduler.h"
#include "platform/async/detached.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"
#include "platform/core/loggingsignposter.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"

#include <QElapsedTimer>
#include <QPointer>

namespace lv {

namespace {

bool grantsAccess(AuthorizationStatus status)
{
    return status == AuthorizationStatus::authorized || status == AuthorizationStatus::limited;
}

Signposter& catchUpSignposter()
{
    // A function-local static is built once on first use, and the language makes that
    // initialisation thread-safe, which matters because fetchChanges runs on pool threads.
    static LoggingSignposter signposter(QStringLiteral("PhotoLibraryChanges.CatchUp"));
    return signposter;
}

QString caseName(const PhotoLibraryPersistentChangeFetchError& error)
{
    switch (error.errorCase()) {
    case PhotoLibraryPersistentChangeFetchError::Case::tokenExpired:
        return QStringLiteral("tokenExpired");
    case PhotoLibraryPersistentChangeFetchError::Case::tokenInvalid:
        return QStringLiteral("tokenInvalid");
    case PhotoLibraryPersistentChangeFetchError::Case::detailsUnavailable:
        break;
    }
    return QStringLiteral("detailsUnavailable");
}

// The rebase token; a library that cannot say leaves the token where it was.
ChangeToken currentTokenOr(const PhotoLibrary& library, const ChangeToken& fallback)
{
    try {
        return library.currentChangeToken();
    } catch (const std::exception&) {
        return fallback;
    }
}

// The identifiers of all changes since a token, or how many detail requests failed.
struct Enumeration {
    PhotoLibraryPersistentChangeEvent event;
    ChangeToken newest;
    // Counts failed requests, not changes: a change whose asset and collection details both fail
    // adds 2.
    qint64 failures = 0;
};

// Folds the list into one event. The identifiers are sets, so an asset updated in five changes
// appears once among the updates, but one that was inserted and later updated stands in both sets.
Enumeration enumerate(const QList<PersistentChange>& changes, const ChangeToken& since, const Logger& logger)
{
    // Starting from `since` means that an empty list gives back the token it was asked about.
    Enumeration result{{}, since, 0};
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 processed = 0;
    for (const PersistentChange& change : changes) {
        // The last change in the list decides the token, so this relies on the list running from
        // oldest to newest.
        result.newest = change.changeToken();
        try {
            const PersistentChangeDetails assets = change.changeDetails(ChangeObjectType::asset);
            result.event.insertedLocalIdentifiers.unite(assets.insertedLocalIdentifiers);
            result.event.updatedLocalIdentifiers.unite(assets.updatedLocalIdentifiers);
            result.event.deletedLocalIdentifiers.unite(assets.deletedLocalIdentifiers);
        } catch (const std::exception&) {
            ++result.failures;
        }
        // Has its own try block so that a failure on the assets does not skip the collections, and
        // both failures are counted.
        try {
            const PersistentChangeDetails collections = change.changeDetails(ChangeObjectType::assetCollection);
            // Collection identifiers are not passed on; subscribers learn just that some
            // collection changed.
            if (!collections.insertedLocalIdentifiers.isEmpty() || !collections.updatedLocalIdentifiers.isEmpty()
                || !collections.deletedLocalIdentifiers.isEmpty())
                result.event.collectionChangesPresent = true;
        } catch (const std::exception&) {
            ++result.failures;
        }
        // Logs progress at every hundredth change: 250 changes give two lines, at 100 and 200.
        if (++processed % 100 == 0)
            logger.info("Catch-up: processed %ld changes in %ldms (still iterating)…", processed, elapsed.elapsed());
    }
    logger.info("Catch-up: enumeration complete: %ld changes in %ldms (insertedAssets=%ld, updatedAssets=%ld, "
                "deletedAssets=%ld, collectionChanges=%{bool}d)",
                processed, elapsed.elapsed(), result.event.insertedLocalIdentifiers.size(),
                result.event.updatedLocalIdentifiers.size(), result.event.deletedLocalIdentifiers.size(),
                result.event.collectionChangesPresent);
    return result;
}

} // namespace

// Carries one run's outcome from the pool thread to finishCatchUp. The kind tells which fields
// mean something: the event belongs to success, failureCount to detailsUnavailable and mapped to
// fetchError, while the token is set for all three.
struct PhotoLibraryPersistentChangeAdapter::WorkerResult {
    enum class Kind { success, detailsUnavailable, fetchError };

    Kind kind = Kind::success;
    PhotoLibraryPersistentChangeEvent event;
    // The newest token on success, else the library's current one.
    ChangeToken token;
    qint64 failureCount = 0;
    // Must be set for fetchError, because finishCatchUp dereferences it without a check.
    std::optional<PhotoLibraryPersistentChangeFetchError> mapped;
};

// The token is loaded through the member, since the parameter has been moved from by then;
// m_tokenStore must therefore stay declared before m_lastToken in the class. Observation does not
// begin here but in registerIfAuthorized.
PhotoLibraryPersistentChangeAdapter::PhotoLibraryPersistentChangeAdapter(
    std::shared_ptr<PhotoLibraryConnection> connection, std::shared_ptr<GlobalPhotoChangeTokenStore> tokenStore,
    std::optional<BridgePublisher<AuthorizationStatus>> authorizationStatusPublisher,
    std::function<void()> onPotentialLibraryChange, std::shared_ptr<AutoSyncClock> clock, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_tokenStore(std::move(tokenStore))
    , m_authorizationStatusPublisher(std::move(authorizationStatusPublisher))
    , m_onPotentialLibraryChange(std::move(onPotentialLibraryChange))
    , m_clock(std::move(clock))
    , m_lastToken(m_tokenStore->load())
{
}

// The library was given a plain pointer to this object, so the registration must end before the
// object does.
PhotoLibraryPersistentChangeAdapter::~PhotoLibraryPersistentChangeAdapter()
{
    if (m_registered && m_library)
        m_library->unregisterChangeObserver(this);
}

QString PhotoLibraryPersistentChangeAdapter::triggerText(ReconcileTrigger trigger)
{
    switch (trigger) {
    case ReconcileTrigger::observer:
        return QStringLiteral("observer");
    case ReconcileTrigger::startup:
        return QStringLiteral("startup");
    case ReconcileTrigger::safetyNet:
        break;
    }
    return QStringLiteral("safety net");
}

// Sorts any exception into the three cases subscribers know. The domain is compared before the
// code, because a code has meaning only within its domain; foreign exceptions and unlisted codes
// become tokenInvalid.
PhotoLibraryPersistentChangeFetchError PhotoLibraryPersistentChangeAdapter::mapFetchError(const std::exception& error)
{
    using Case = PhotoLibraryPersistentChangeFetchError::Case;
    const auto* platformError = dynamic_cast<const Error*>(&error);
    if (!platformError || platformError->domain() != QLatin1String(kPhotoLibraryErrorDomain))
        return PhotoLibraryPersistentChangeFetchError(Case::tokenInvalid);
    switch (platformError->code()) {
    case LibraryErrorCode::changeTokenExpired:
        return PhotoLibraryPersistentChangeFetchError(Case::tokenExpired);
    case LibraryErrorCode::changeDetailsUnavailable:
        return PhotoLibraryPersistentChangeFetchError(Case::detailsUnavailable);
    default:
        return PhotoLibraryPersistentChangeFetchError(Case::tokenInvalid);
    }
}

ObservableSubscription PhotoLibraryPersistentChangeAdapter::changes(Receiver receive)
{
    assertMainThread();
    // The shared pointer gives the receiver an identity to remove it by, as std::function objects
    // cannot be compared with each other. Earlier results are not replayed to a new subscriber.
    auto shared = std::make_shared<Receiver>(std::move(receive));
    m_subscribers.append(shared);
    // The guarded pointer lets a subscription outlive the adapter: cancelling it then does
    // nothing.
    return ObservableSubscription([self = QPointer(this), shared] {
        if (self)
            self->m_subscribers.removeOne(shared);
    });
}

// startObserving starts whichever scheduler is held at that moment, so set it before
// registerIfAuthorized.
void PhotoLibraryPersistentChangeAdapter::setScheduler(std::unique_ptr<ReconciliationScheduler> scheduler)
{
    m_scheduler = std::move(scheduler);
}

void PhotoLibraryPersistentChangeAdapter::registerIfAuthorized()
{
    assertMainThread();
    if (grantsAccess(m_connection->authorizationStatus()))
        startObserving();
    else
        m_logger.debug("Photo library not authorized yet; deferring registration");
    // Subscribes even when access is missing, which is how a later grant reaches startObserving.
    // The first check keeps repeated calls from adding a second subscription.
    if (!m_authorizationSubscription && m_authorizationStatusPublisher)
        m_authorizationSubscription
            = m_authorizationStatusPublisher->sink([self = QPointer(this)](AuthorizationStatus status) {
                  if (self)
                      self->authorizationChanged(status);
              });
}

void PhotoLibraryPersistentChangeAdapter::authorizationChanged(AuthorizationStatus status)
{
    assertMainThread();
    if (grantsAccess(status)) {
        // A move between authorized and limited arrives here with m_registered already set, so it
        // neither registers twice nor starts another catch-up.
        if (!m_registered)
            startObserving();
    } else if (m_registered) {
        stopObserving();
    }
}

void PhotoLibraryPersistentChangeAdapter::startObserving()
{
    m_library = m_connection->library();
    if (!m_library)
        return;
    try {
        // Registering comes before the startup catch-up, so a change made while that runs still
        // triggers a callback and is coalesced into a follow-up instead of falling between the
        // two. On failure m_registered stays false and the next granting status tries again.
        m_library->registerChangeObserver(this);
    } catch (const std::exception& error) {
        m_logger.error("Could not observe the photo library: %{private,mask.hash}s [%{public}s]", describeError(error),
                       errorSignature(error));
        return;
    }
    m_registered = true;
    catchUp(ReconcileTrigger::startup);
    if (m_scheduler)
        m_scheduler->start();
}

// Call only while registered, which guarantees that m_library is set. The token and the
// subscribers are kept, so the startup catch-up after a new grant covers the time without access.
void PhotoLibraryPersistentChangeAdapter::stopObserving()
{
    if (m_scheduler)
        m_scheduler->stop();
    m_library->unregisterChangeObserver(this);
    m_registered = false;
}

// The change's own content is ignored: it serves as a signal, and the replay from the token finds
// the details. The hop is needed because catchUp must run on the main thread.
void PhotoLibraryPersistentChangeAdapter::photoLibraryDidChange(const LibraryChange&)
{
    postToMainThread([self = QPointer(this)] {
        if (self)
            self->catchUp(ReconcileTrigger::observer);
    });
}

void PhotoLibraryPersistentChangeAdapter::catchUp(ReconcileTrigger trigger)
{
    assertMainThread();
    if (m_inFlightCatchUp) {
        // Any number of triggers during a run leaves one pending. A waiting observer trigger gives
        // way to a newer one, while startup or safety net stays: observer, safety net, observer
        // ends as safety net. This matters because finishCatchUp skips m_onPotentialLibraryChange
        // for observer triggers.
        if (!m_pendingFollowUpTrigger || *m_pendingFollowUpTrigger == ReconcileTrigger::observer)
            m_pendingFollowUpTrigger = trigger;
        m_logger.debug("Catch-up: trigger=%{public}s arrived while in flight; coalesced (pending=%{public}s)",
                       triggerText(trigger), triggerText(*m_pendingFollowUpTrigger));
        return;
    }
    if (!m_library)
        m_library = m_connection->library();
    if (!m_library)
        return;
    const Date startedAt = m_clock->now();
    if (!m_lastToken) {
        captureBaseline(trigger, startedAt);
        return;
    }
    // Set before the task is spawned and cleared in finishCatchUp, so triggers arriving in between
    // are coalesced.
    m_inFlightCatchUp = true;
    m_logger.info("Catch-up: dispatching off-main fetch (trigger=%{public}s)", triggerText(trigger));
    spawn([self = QPointer(this), token = *m_lastToken, trigger, startedAt]() -> Task<void> {
        if (self)
            co_await self->runCatchUp(token, trigger, startedAt);
    });
}

// Without a token there is nothing to compare against, so changes made before this moment are
// never reported. It runs synchronously on the main thread, leaves the in-flight flag alone and
// needs m_library, which catchUp has checked.
void PhotoLibraryPersistentChangeAdapter::captureBaseline(ReconcileTrigger trigger, Date startedAt)
{
    // An unreadable catalog leaves the adapter without a token: the next trigger tries again.
    std::optional<ChangeToken> baseline;
    try {
        baseline = m_library->currentChangeToken();
    } catch (const std::exception& error) {
        m_logger.error("Catch-up: could not read the current change token: %{private,mask.hash}s [%{public}s]",
                       describeError(error), errorSignature(error));
        return;
    }
    keepToken(*baseline);
    const Date finishedAt = m_clock->now();
    m_lastSuccessfulReconciliation = finishedAt;
    emit lastSuccessfulReconciliationChanged();
    setSummary(CatchUpSummary{startedAt, finishedAt, triggerText(trigger), CatchUpSummary::CapturedBaseline{}});
    m_logger.info("Catch-up: captured baseline token (no prior token); trigger=%{public}s", triggerText(trigger));
}

Task<void> PhotoLibraryPersistentChangeAdapter::runCatchUp(ChangeToken token, ReconcileTrigger trigger, Date startedAt)
{
    // Values only: the pool thread touches nothing of the adapter.
    const std::shared_ptr<PhotoLibrary> library = m_library;
    const std::shared_ptr<AutoSyncClock> clock = m_clock;
    const Logger logger = m_logger;
    // Taken before the coroutine suspends, because the adapter may be destroyed while the pool
    // works. The result is then dropped without saving its token, so the stored one still covers
    // those changes.
    const QPointer<PhotoLibraryPersistentChangeAdapter> self(this);
    Task<std::pair<WorkerResult, Date>> work = detached(TaskPriority::utility, [library, clock, logger, token] {
        WorkerResult worked = fetchChanges(token, *library, *clock, logger);
        // The finish time is read on the pool thread, so waiting for the main thread does not
        // count towards the run.
        return std::pair(std::move(worked), clock->now());
    });
    const std::pair<WorkerResult, Date> outcome = co_await std::move(work);
    if (self)
        self->finishCatchUp(outcome.first, trigger, startedAt, outcome.second);
}

// Turns fetch and detail errors into a WorkerResult instead of throwing. Either failure moves on
// to the library's current token, giving up the range since the old one; the error sent to
// subscribers is their sign that changes in it were not listed.
PhotoLibraryPersistentChangeAdapter::WorkerResult
PhotoLibraryPersistentChangeAdapter::fetchChanges(const ChangeToken& since, const PhotoLibrary& library,
                                                  const AutoSyncClock& clock, const Logger& logger)
{
    Signposter& signposter = catchUpSignposter();
    SignpostIntervalState catchUpInterval
        = signposter.beginInterval(QStringLiteral("CatchUp"), signposter.makeSignpostId());
    // Closes the outer interval on every return path; the two inner intervals are ended by hand.
    const auto endCatchUp = qScopeGuard([&] { signposter.endInterval(catchUpInterval); });
    logger.info("Catch-up: calling fetchPersistentChanges(since:) off-main");
    QElapsedTimer elapsed;
    elapsed.start();
    SignpostIntervalState fetchInterval
        = signposter.beginInterval(QStringLiteral("FetchPersistentChanges"), signposter.makeSignpostId());
    QList<PersistentChange> changes;
    try {
        changes = library.fetchPersistentChanges(since);
    } catch (const std::exception& error) {
        signposter.endInterval(fetchInterval);
        const PhotoLibraryPersistentChangeFetchError mapped = mapFetchError(error);
        logger.error("Catch-up: fetchPersistentChanges failed in %ldms: %{private,mask.hash}s [%{public}s] → %{public}s",
                     elapsed.elapsed(), describeError(error), errorSignature(error), caseName(mapped));
        return WorkerResult{WorkerResult::Kind::fetchError, {}, currentTokenOr(library, since), 0, mapped};
    }
    signposter.endInterval(fetchInterval);
    logger.info("Catch-up: fetchPersistentChanges returned in %ldms; enumerating…", elapsed.elapsed());

    SignpostIntervalState enumerateInterval
        = signposter.beginInterval(QStringLiteral("EnumerateChanges"), signposter.makeSignpostId());
    Enumeration enumeration = enumerate(changes, since, logger);
    signposter.endInterval(enumerateInterval);
    // All or nothing: one failed detail request among 500 changes discards the identifiers
    // gathered from the rest, and the result carries an empty event with a failure count of 1.
    if (enumeration.failures == 0) {
        enumeration.event.observedAt = clock.now();
        return WorkerResult{WorkerResult::Kind::success, std::move(enumeration.event), enumeration.newest, 0, {}};
    }
    logger.error("Catch-up: per-change detail fetches failed (count=%{public}ld); rebasing token", enumeration.failures);
    return WorkerResult{WorkerResult::Kind::detailsUnavailable, {}, currentTokenOr(library, since), enumeration.failures,
                        {}};
}

void PhotoLibraryPersistentChangeAdapter::finishCatchUp(const WorkerResult& result, ReconcileTrigger trigger,
                                                        Date startedAt, Date finishedAt)
{
    // Comes first so that the follow-up below starts from the new token, and receivers run when it
    // is already stored.
    keepToken(result.token);
    const QString text = triggerText(trigger);
    switch (result.kind) {
    case WorkerResult::Kind::success: {
        m_lastSuccessfulReconciliation = finishedAt;
        emit lastSuccessfulReconciliationChanged();
        // Sums the three sets, so an asset that was both inserted and updated counts twice: 2
        // inserted and 3 updated give 5 even if they share one.
        const qint64 count = result.event.insertedLocalIdentifiers.size() + result.event.updatedLocalIdentifiers.size()
            + result.event.deletedLocalIdentifiers.size();
        setSummary(CatchUpSummary{startedAt, finishedAt, text, CatchUpSummary::EmittedChanges{count}});
        send(result.event);
        if (trigger != ReconcileTrigger::observer && result.event.hasChanges() && m_onPotentialLibraryChange)
            m_onPotentialLibraryChange();
        break;
    }
    case WorkerResult::Kind::detailsUnavailable:
        setSummary(CatchUpSummary{startedAt, finishedAt, text, CatchUpSummary::DetailsUnavailable{result.failureCount}});
        send(PhotoLibraryPersistentChangeFetchError(PhotoLibraryPersistentChangeFetchError::Case::detailsUnavailable));
        break;
    case WorkerResult::Kind::fetchError:
        setSummary(CatchUpSummary{startedAt, finishedAt, text, CatchUpSummary::FetchError{caseName(*result.mapped)}});
        send(*result.mapped);
        break;
    }
    // Stays set while receivers run, so a catch-up requested by one of them is coalesced rather
    // than nested. It must be cleared before the follow-up, or catchUp would merely queue that
    // trigger again.
    m_inFlightCatchUp = false;
    if (const std::optional<ReconcileTrigger> followUp = std::exchange(m_pendingFollowUpTrigger, std::nullopt)) {
        m_logger.debug("Catch-up: draining coalesced follow-up (trigger=%{public}s)", triggerText(*followUp));
        catchUp(*followUp);
    }
}

// Memory and store change together, so a restart resumes from the token this session last reached.
void PhotoLibraryPersistentChangeAdapter::keepToken(const ChangeToken& token)
{
    m_lastToken = token;
    m_tokenStore->save(token);
}

void PhotoLibraryPersistentChangeAdapter::setSummary(CatchUpSummary summary)
{
    m_lastCatchUpSummary = std::move(summary);
    emit lastCatchUpSummaryChanged();
}

void PhotoLibraryPersistentChangeAdapter::send(const Result& result)
{
    // Iterating over a copy lets receivers subscribe or unsubscribe during delivery. One added
    // meanwhile misses this result, one removed is skipped by the check below, and the copy keeps
    // a receiver alive while it cancels itself.
    const QList<std::shared_ptr<Receiver>> subscribers = m_subscribers;
    for (const std::shared_ptr<Receiver>& subscriber : subscribers) {
        if (m_subscribers.contains(subscriber))
            (*subscriber)(result);
    }
}

} // namespace lv
