#pragma once

#include "export/runaccounting.h"
#include "model/autoexport/autosyncfailurecategory.h"
#include "model/records/exportvariantreason.h"
#include "model/runs/exportcancelreason.h"
#include "model/runs/exportjob.h"
#include "model/runs/exportrunfailuredetail.h"
#include "model/runs/exportrunresult.h"
#include "model/runs/exportrunsummary.h"
#include "model/runs/manualexportsummary.h"
#include "model/runs/renderactivity.h"
#include "platform/async/continuation.h"
#include "platform/async/taskhandle.h"
#include "platform/core/logger.h"
#include "platform/core/observablevaluebridge.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lv {

class Clock;
class ExportDestination;
class ExportProgressState;
class ExportQueueCoordinator;
class ExportRecordStores;
class ExportRunActivity;
class ExportSettings;
class ExportWorkState;
class ImportCoordinating;
class PhotoLibraryService;
class RecordStoreRouter;

// The book of the run in progress: the manual run's feedback, the automatic run's
// bookkeeping and summary, the preparations and the run activity, the failures the
// jobs count, the notices, and every stop with its cancel-and-clear. Main thread.
class ExportRunLedger : public QObject, public RunAccounting {
    Q_OBJECT

public:
    static constexpr auto kDestinationUnreachableMessage
        = "Export stopped: the destination can't be reached. Check that the drive or network share is connected "
          "and the folder still exists, then start a new export.";
    static constexpr auto kDestinationReadOnlyMessage
        = "Export stopped: the destination is read-only. Allow write access or choose a writable folder, then start "
          "a new export.";
    static constexpr auto kDestinationAccessMessage
        = "Export stopped: access to the destination needs restoring. Reconnect the drive, choose the same folder if "
          "needed, then start a new export.";
    static constexpr auto kDestinationNotFolderMessage
        = "Export stopped: the export path is no longer a folder. Choose the export folder again, then start a new "
          "export.";
    static constexpr auto kSaveFailureMessage
        = "Export stopped because progress could not be saved. Resolve the export history alert before retrying.";

    // Counters of the manual run in progress; every writer checks the generation first.
    struct ManualRunFeedback {
        qint64 missingFileCount = 0;
        qint64 generation = 0;
        qint64 completedCount = 0;
        qint64 failedCount = 0;
        qint64 failureSignals = 0;
        std::optional<QString> failureMessage;
        // The signals counted for a job's asset and placement, by the jobs they name.
        qint64 namedFailureSignals = 0;
        QSet<QString> failedJobs = {};
    };
    // The failure signals when a job began.
    struct FailureSignalsMark {
        qint64 all = 0;
        qint64 named = 0;
    };

    // Counters of the automatic run in progress and the continuation its caller awaits.
    struct ActiveRunBookkeeping {
        qint64 totalJobsEnqueuedAtStart = 0;
        qint64 totalJobsCompletedAtStart = 0;
        Continuation<ExportRunSummary> continuation;
        qint64 failedCount = 0;
        QList<ExportRunFailureDetail> failures;
        qint64 skippedCount = 0;
        bool incompleteScan = false;
    };

    struct Services {
        ExportQueueCoordinator& queue;
        ExportProgressState& progress;
        ExportRecordStores& records;
        ExportDestination& destination;
        ImportCoordinating& import;
        const ExportSettings& settings;
        const ExportWorkState& work;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<ExportRunActivity> runActivity;
        // Absent where no run is ever planned.
        RecordStoreRouter* recordStoreRouter = nullptr;
        PhotoLibraryService* photoLibrary = nullptr;
    };

    explicit ExportRunLedger(Services services, QObject* parent = nullptr);
    ~ExportRunLedger() override;

    const std::optional<ExportRunContext>& activeRunContext() const { return m_activeRunContext.value(); }
    bool isAutoSyncRunActive() const;
    bool isPreparingExport() const { return m_isPreparingExport.value(); }
    bool hasExportWork() const;
    bool holdsRunActivity() const { return m_holdsRunActivity; }
    qsizetype preparationCount() const { return m_preparationTasks.size(); }
    const std::optional<QString>& currentJobAssetId() const { return m_currentJobAssetId; }
    const std::optional<ExportVariant>& currentJobVariant() const { return m_currentJobVariant; }

    // ---- Runs ----
    void setActiveRunContext(std::optional<ExportRunContext> context);
    // The context and the bookkeeping of an automatic run, set together; finishActiveRun
    // clears both and resumes the continuation once.
    void beginActiveRun(const ExportRunContext& context, Continuation<ExportRunSummary> continuation);
    const ActiveRunBookkeeping* activeRunBookkeeping() const
    {
        return m_activeRunBookkeeping ? &*m_activeRunBookkeeping : nullptr;
    }
    const std::optional<ManualRunFeedback>& manualRunFeedback() const { return m_manualRunFeedback; }
    // A fresh manual run creates the feedback; an automatic one drops it.
    void setManualRunFeedback(std::optional<ManualRunFeedback> feedback) { m_manualRunFeedback = std::move(feedback); }
    ManualRunFeedback* manualRunFeedbackFor(qint64 generation);
    // The first message of the current manual run wins.
    void recordManualFailure(const QString& message);
    // Some part of the automatic run's scope was not scanned completely.
    void markScanIncomplete();
    void finishActiveRun(ExportRunResult result, std::optional<ExportCancelReason> cancelReason = std::nullopt,
                         std::optional<std::pair<qint64, qint64>> counts = std::nullopt,
                         std::optional<AutoSyncFailureCategory> stoppedBy = std::nullopt);
    void publishManualRunSummary(qint64 generation);

    // ---- Preparations and the run activity ----
    // The operation scans and enqueues and answers whether the scan was incomplete.
    TaskHandle<void> startPreparation(qint64 generation, std::function<Task<bool>()> operation);
    void beginRunActivity();
    void endRunActivity();
    void endRunActivityIfIdle();

    // ---- The month queue's side ----
    void jobDidStart(const ExportJob& job);
    void clearCurrentJob();
    // The variant exporter reports the version it writes.
    void setCurrentJobVariant(std::optional<ExportVariant> variant) { m_currentJobVariant = std::move(variant); }
    void queueDidStopProcessing();
    void queueDidDrain();
    FailureSignalsMark failureSignalsMark() const;
    // Counts a finished job into the manual run: failed when a signal named it, or
    // when a signal naming no job came while it ran. Jobs overlap while their last
    // commits wait for their group, so a signal naming another job is not its own.
    void accountJob(qint64 generation, const ExportJob& job, FailureSignalsMark before);
    // Any thread.
    void updateRenderActivity(std::optional<RenderActivity> activity);

    // ---- Notices ----
    // Shown for 6 s on the clock; background runs show none. The task that clears it.
    TaskHandle<void> showEmptyRunMessage(const QString& message);
    void clearEmptyRunMessage();

    // ---- Stops ----
    void cancelCurrentExportAndClearQueue();
    void destinationDidChange();
    void destinationBecameUnavailable();
    void supersedeAutoRunForManualExport();
    void cancelAutomaticRun();
    // Ends the run for a failure of `category`, with its stop message unless one is given.
    void stopRun(AutoSyncFailureCategory category, std::optional<QString> message = std::nullopt);
    static QString stopMessage(AutoSyncFailureCategory category);
    // A job that ended with a failure signal; a vanished destination is verified again.
    void stopForSignal(const ExportFailureSignal& signal);
    void stopForSaveFailure(qint64 generation, const std::exception& error);
    // The preflight found the destination unreachable; it is verified again.
    void stopForUnreachableDestination(const QString& root);

    // ---- Record writes and the failures the jobs count ----
    // Refused with CancellationError once the queue has moved past the generation.
    void commitVariantRecord(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                             ExportVariant variant, const std::optional<QString>& lastError,
                             const std::optional<ExportVariantReason>& reason, Date date);
    void setAutoSyncEligibilityCheck(AutoSyncEligibilityCheck check) { m_autoSyncEligibilityCheck = std::move(check); }
    // Whether an automatic run asks Auto Export before it retries a version.
    bool isRetryGated() const;
    bool isVariantEligible(const QString& assetId, const ExportPlacement& placement, ExportVariant variant,
                           Date now) const;

    void countFailure(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                      ExportVariant variant, const ExportFailureSignal& signal, Date failedAt) override;
    Task<ExportFailureSignal> recordVariantFailure(QString assetId, ExportPlacement placement, ExportVariant variant,
                                                   std::exception_ptr error, Date failedAt) override;
    Task<void> recordFailure(QString assetId, ExportPlacement placement, ExportVariant variant,
                             ExportFailureSignal signal, std::optional<ExportVariantReason> reason,
                             Date failedAt) override;
    bool stopRunIfPhotosAccessWithdrawn() override;
    bool isVariantEligible(const QString& assetId, const ExportPlacement& placement,
                           ExportVariant variant) const override;
    void countSkipped(qint64 count) override;
    // Records the version failed with the text and reason; a refused write changes nothing.
    Task<void> writeFailedRecord(qint64 generation, QString assetId, ExportPlacement placement, ExportVariant variant,
                                 QString lastError, std::optional<ExportVariantReason> reason, Date failedAt);

signals:
    void activeRunContextChanged();
    void isPreparingExportChanged();
    void runCompleted(const lv::ExportRunSummary& summary);

private:
    struct Preparation {
        qint64 generation = 0;
        TaskHandle<void> task;
    };

    static Task<void> runPreparation(QPointer<ExportRunLedger> self, QUuid id, qint64 generation,
                                     std::function<Task<bool>()> operation);
    void endPreparation(const QUuid& id, qint64 generation, bool scanIncomplete);
    void setIsPreparingExport(bool preparing);
    bool isCurrent(qint64 generation) const;
    bool isManualSummaryDue(qint64 generation) const;
    void setActivePlacement(const std::optional<QString>& placementId);
    void reverifyDestination(std::optional<QString> folder);
    // The summary of a manual run stopped because the destination cannot be reached.
    // Why the run stopped, as the destination's status tells it.
    ManualExportSummary unreachableDestinationSummary() const;

    ExportQueueCoordinator& m_queue;
    ExportProgressState& m_progress;
    ExportRecordStores& m_records;
    ExportDestination& m_destination;
    ImportCoordinating& m_import;
    const ExportSettings& m_settings;
    const ExportWorkState& m_work;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<ExportRunActivity> m_runActivity;
    RecordStoreRouter* m_recordStoreRouter;
    PhotoLibraryService* m_photoLibrary;
    Logger m_logger{QStringLiteral("Export")};

    ObservableValueBridge<std::optional<ExportRunContext>> m_activeRunContext{std::nullopt};
    ObservableValueBridge<bool> m_isPreparingExport{false};
    std::optional<ActiveRunBookkeeping> m_activeRunBookkeeping;
    std::optional<ManualRunFeedback> m_manualRunFeedback;
    QHash<QUuid, Preparation> m_preparationTasks;
    bool m_holdsRunActivity = false;
    TaskHandle<void> m_emptyRunMessageTask;
    std::optional<QString> m_currentJobAssetId;
    std::optional<ExportVariant> m_currentJobVariant;
    AutoSyncEligibilityCheck m_autoSyncEligibilityCheck;
};

} // namespace lv
