#pragma once

#include "persistence/recordstore/recordstorechangenotifier.h"
#include "persistence/recordstore/recordstoreloadgeneration.h"
#include "persistence/recordstore/recordstoremutationadmission.h"
#include "persistence/recordstore/recordstorestate.h"
#include "platform/async/continuation.h"
#include "platform/async/serialqueue.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"
#include "platform/core/configuresignpost.h"
#include "platform/core/logger.h"
#include "records/recordstoreenvironment.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

// What both record stores share that does not depend on their history type: the
// observable lifecycle, change publication, settle waiters, cancellation
// clean-ups and the generation counters. Lives on the main thread.
class RecordStoreBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(lv::RecordStoreState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool configurationPending READ configurationPending NOTIFY configurationPendingChanged)
    Q_PROPERTY(QString persistenceError READ persistenceErrorText NOTIFY persistenceErrorChanged)
    Q_PROPERTY(QString configuredDestinationId READ configuredDestinationIdText NOTIFY configuredDestinationIdChanged)
    Q_PROPERTY(qint64 mutationCounter READ mutationCounter NOTIFY mutationCounterChanged)
    Q_PROPERTY(qint64 tileHistoryRevision READ tileHistoryRevision NOTIFY tileHistoryRevisionChanged)
    Q_PROPERTY(bool convertHEICToJPEG READ convertHEICToJPEG WRITE setConvertHEICToJPEG NOTIFY convertHEICToJPEGChanged)

public:
    // What tells the two stores apart on disk and in the logs.
    struct Labels {
        QString logCategory;
        QString queueLabel;
        QString signpostLabel;
        QString snapshotFileName;
        QString logFileName;
        const char* directoryFailureFormat = "Failed to create store directory: %{private,mask.hash}s [%{public}s]";
    };

    static constexpr auto kUnsavedProgressMessage = "Progress from this destination still needs to be saved.";

    ~RecordStoreBase() override;

    RecordStoreState state() const { return m_state; }
    bool configurationPending() const { return m_configurationPending; }
    const std::optional<QString>& persistenceError() const { return m_persistenceError; }
    QString persistenceErrorText() const { return m_persistenceError.value_or(QString()); }
    const std::optional<QString>& configuredDestinationId() const { return m_configuredDestinationId; }
    QString configuredDestinationIdText() const { return m_configuredDestinationId.value_or(QString()); }
    qint64 mutationCounter() const { return m_mutationCounter; }
    qint64 tileHistoryRevision() const { return m_tileHistoryRevision; }
    bool convertHEICToJPEG() const { return m_convertHEICToJPEG; }
    void setConvertHEICToJPEG(bool convert);

    // A change publication still inside its window goes out now.
    void publishPendingChanges();

    bool hasUnsavedChanges() const { return m_hasUnsavedChanges; }
    quint64 configurationRequest() const { return m_configurationRequest; }
    quint64 loadGeneration() const { return m_loadGeneration; }
    quint64 recordsEpoch() const { return m_recordsEpoch; }
    quint64 reconciliationRevision() const { return m_reconciliationRevision; }
    // A reconciliation raises the revision at its start; a later change moves it again.
    quint64 beginReconciliation() { return ++m_reconciliationRevision; }
    int cancellationCleanupCount() const { return int(m_cancellationCleanups.size()); }
    const QString& storeRootPath() const { return m_environment.storeRootPath; }
    RecordStoreMutationAdmission& mutationAdmission() { return m_mutationAdmission; }
    const std::shared_ptr<SerialQueue>& ioQueue() const { return m_ioQueue; }
    // The store's log category, for the operations written over the store.
    const std::shared_ptr<const Logger>& logger() const { return m_logger; }
    const std::shared_ptr<const ReconciliationFileChecking>& reconciliationFileChecker() const
    {
        return m_environment.reconciliationFileChecker;
    }

    // Returns once no configuration is pending and the state is not loading, or
    // when the calling task is cancelled.
    Task<void> waitUntilSettled();

    // Awaits every cancellation clean-up, those registered meanwhile too; false
    // when the store went away while waiting.
    static Task<bool> awaitEveryCleanup(QPointer<RecordStoreBase> store);

signals:
    void stateChanged();
    void configurationPendingChanged();
    void persistenceErrorChanged();
    void configuredDestinationIdChanged();
    void mutationCounterChanged();
    void tileHistoryRevisionChanged();
    void convertHEICToJPEGChanged();

protected:
    RecordStoreBase(Labels labels, RecordStoreEnvironment environment, QObject* parent);

    // Ignored while a configuration is pending, so a late report of the old
    // destination cannot overwrite loading.
    void setState(RecordStoreState state);
    // Only the deferred path of configure sets loading past setState.
    void forceLoadingState();
    void setConfigurationPending(bool pending);
    void setPersistenceError(std::optional<QString> message);
    void setConfiguredDestinationId(std::optional<QString> destinationId);

    // Mutations publish after the coalescing window; everything else at once.
    void notePublication();
    void publishNow();
    void invalidateAllTiles() { m_invalidatesAllTiles = true; }
    virtual void refreshDerivedObservers() {}
    // allTiles: the history was replaced, so every tile re-reads.
    virtual void publishTileChanges(bool allTiles) = 0;
    void bumpTileHistoryRevision();

    void createStoreDirectory(const QString& path) const;
    ConfigureSignpost beginConfigureSignpost() const;
    const Labels& labels() const { return m_labels; }
    const RecordStoreEnvironment& environment() const { return m_environment; }
    const std::shared_ptr<RecordStoreLoadGeneration>& latestLoad() const { return m_latestLoad; }
    Date now() const { return m_environment.notificationClock->now(); }

    // Registered before it can run; removes itself when it ends.
    void addCancellationCleanup(std::function<Task<void>(QPointer<RecordStoreBase>)> body);
    static Task<bool> waitWhileAdmissionClosed(QPointer<RecordStoreBase> store);
    // A checkpoint body that applies its result as one admitted section.
    void runAdmittedSection(const std::function<void()>& section);
    void raiseLoadGeneration();

    quint64 m_configurationRequest = 0;
    quint64 m_loadGeneration = 0;
    quint64 m_recordsEpoch = 0;
    quint64 m_reconciliationRevision = 0;
    bool m_hasUnsavedChanges = false;
    bool m_applyingCancellationCleanup = false;
    TaskHandle<void> m_pendingConfiguration;
    RecordStoreMutationAdmission m_mutationAdmission;

private:
    // Made on first use.
    RecordStoreChangeNotifier& changeNotifier();
    void publishChanges();
    void resumeSettleWaiters();

    Labels m_labels;
    RecordStoreEnvironment m_environment;
    std::shared_ptr<const Logger> m_logger;
    std::shared_ptr<SerialQueue> m_ioQueue;
    std::shared_ptr<RecordStoreLoadGeneration> m_latestLoad = std::make_shared<RecordStoreLoadGeneration>();
    std::unique_ptr<RecordStoreChangeNotifier> m_changeNotifier;
    QHash<QUuid, TaskHandle<void>> m_cancellationCleanups;
    QHash<QUuid, Continuation<void>> m_settleWaiters;
    RecordStoreState m_state = RecordStoreState::unconfigured;
    bool m_configurationPending = false;
    std::optional<QString> m_persistenceError;
    std::optional<QString> m_configuredDestinationId;
    qint64 m_mutationCounter = 0;
    qint64 m_tileHistoryRevision = 0;
    bool m_convertHEICToJPEG = false;
    bool m_invalidatesAllTiles = false;
};

} // namespace lv
