/*
 * Declares the adapter between the library's change callback and the subscribers of changes. Work
 * is driven by change tokens: a catch-up fetches what happened since a token, and its result goes
 * to finishCatchUp together with the trigger and the start and finish times. Alongside the events,
 * the adapter keeps a summary of the last catch-up and the date of the last successful one, each
 * with its own signal. The token, the in-flight flag and the pending trigger are the state that
 * successive catch-ups share.
 */
#pragma once

#include "photolibrary/startablephotolibrarychangeproviding.h"
#include "platform/async/task.h"
#include "platform/core/date.h"
#include "platform/core/logger.h"
#include "platform/core/observablevaluebridge.h"
#include "platform/photos/authorizationstatus.h"
#include "platform/photos/changetoken.h"
#include "platform/photos/librarychangeobserver.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>
#include <variant>

namespace lv {

class AutoSyncClock;
class GlobalPhotoChangeTokenStore;
class PhotoLibrary;
class PhotoLibraryConnection;
class ReconciliationScheduler;

// Catches up with the library's persistent changes since the last kept token,
// at registration, on every change notification and from the safety net, and
// sends each catch-up as one event (or failure). Catch-ups never overlap: what
// arrives meanwhile leaves at most one follow-up. Main thread, except the
// library's change callback.
class PhotoLibraryPersistentChangeAdapter : public QObject,
                                            public StartablePhotoLibraryChangeProviding,
                                            private LibraryChangeObserver {
    Q_OBJECT

public:
    enum class ReconcileTrigger { observer, startup, safetyNet };

    // The outcome of one catch-up. Result holds exactly one alternative, so a run that found
    // nothing, EmittedChanges with count 0, stays distinct from a captured baseline or a fetch
    // error.
    struct CatchUpSummary {
        struct EmittedChanges {
            qint64 count = 0;
            friend bool operator==(const EmittedChanges&, const EmittedChanges&) = default;
        };
        struct DetailsUnavailable {
            qint64 failures = 0;
            friend bool operator==(const DetailsUnavailable&, const DetailsUnavailable&) = default;
        };
        struct FetchError {
            QString description;
            friend bool operator==(const FetchError&, const FetchError&) = default;
        };
        struct CapturedBaseline {
            friend bool operator==(const CapturedBaseline&, const CapturedBaseline&) = default;
        };
        using Result = std::variant<EmittedChanges, DetailsUnavailable, FetchError, CapturedBaseline>;

        Date startedAt;
        Date finishedAt;
        QString trigger;
        Result result;

        // Compares both dates too, so two runs with the same result at different times are
        // unequal.
        friend bool operator==(const CatchUpSummary&, const CatchUpSummary&) = default;
    };

    PhotoLibraryPersistentChangeAdapter(std::shared_ptr<PhotoLibraryConnection> connection,
                                        std::shared_ptr<GlobalPhotoChangeTokenStore> tokenStore,
                                        std::optional<BridgePublisher<AuthorizationStatus>> authorizationStatusPublisher,
                                        std::function<void()> onPotentialLibraryChange,
                                        std::shared_ptr<AutoSyncClock> clock, QObject* parent = nullptr);
    // Defined out of line because ReconciliationScheduler is incomplete here and the unique_ptr
    // member needs the full type to delete it.
    ~PhotoLibraryPersistentChangeAdapter() override;

    // "observer", "startup", "safety net".
    static QString triggerText(ReconcileTrigger trigger);
    static PhotoLibraryPersistentChangeFetchError mapFetchError(const std::exception& error);

    ObservableSubscription changes(Receiver receive) override;
    void registerIfAuthorized() override;
    void authorizationChanged(AuthorizationStatus status);
    void catchUp(ReconcileTrigger trigger);

    // Kept by the adapter; started while registered.
    void setScheduler(std::unique_ptr<ReconciliationScheduler> scheduler);

    bool isRegistered() const { return m_registered; }
    // This and the next two accessors return references to members; copy the value to keep it
    // across a later catch-up.
    const std::optional<ChangeToken>& lastToken() const { return m_lastToken; }
    const std::optional<Date>& lastSuccessfulReconciliation() const { return m_lastSuccessfulReconciliation; }
    const std::optional<CatchUpSummary>& lastCatchUpSummary() const { return m_lastCatchUpSummary; }

signals:
    void lastSuccessfulReconciliationChanged();
    void lastCatchUpSummaryChanged();

private:
    struct WorkerResult;

    // May arrive off the main thread, while the fields below have neither lock nor atomic, so they
    // must not be touched directly from here.
    void photoLibraryDidChange(const LibraryChange& change) override;
    void startObserving();
    void stopObserving();
    // Needs no token, unlike runCatchUp, which cannot start without one.
    void captureBaseline(ReconcileTrigger trigger, Date startedAt);
    // Takes its arguments by value: they live in the coroutine's frame and stay valid across
    // suspensions, even when m_lastToken changes.
    Task<void> runCatchUp(ChangeToken token, ReconcileTrigger trigger, Date startedAt);
    // Static and given everything by parameter, so it cannot reach the adapter's unsynchronised
    // state.
    static WorkerResult fetchChanges(const ChangeToken& since, const PhotoLibrary& library, const AutoSyncClock& clock,
                                     const Logger& logger);
    void finishCatchUp(const WorkerResult& result, ReconcileTrigger trigger, Date startedAt, Date finishedAt);
    void keepToken(const ChangeToken& token);
    void setSummary(CatchUpSummary summary);
    void send(const Result& result);

    const std::shared_ptr<PhotoLibraryConnection> m_connection;
    const std::shared_ptr<GlobalPhotoChangeTokenStore> m_tokenStore;
    const std::optional<BridgePublisher<AuthorizationStatus>> m_authorizationStatusPublisher;
    const std::function<void()> m_onPotentialLibraryChange;
    const std::shared_ptr<AutoSyncClock> m_clock;
    Logger m_logger{QStringLiteral("PhotoLibraryChanges")};
    std::shared_ptr<PhotoLibrary> m_library;
    QList<std::shared_ptr<Receiver>> m_subscribers;
    std::optional<ChangeToken> m_lastToken;
    bool m_registered = false;
    std::optional<BridgeCancellable<AuthorizationStatus>> m_authorizationSubscription;
    std::unique_ptr<ReconciliationScheduler> m_scheduler;
    bool m_inFlightCatchUp = false;
    // One slot, not a queue: three notifications during a running catch-up leave one follow-up,
    // which is enough because it reads everything since the kept token.
    std::optional<ReconcileTrigger> m_pendingFollowUpTrigger;
    std::optional<Date> m_lastSuccessfulReconciliation;
    std::optional<CatchUpSummary> m_lastCatchUpSummary;
};

} // namespace lv
