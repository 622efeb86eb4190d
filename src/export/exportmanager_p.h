/*
 * Holds the state and collaborators behind the export manager and answers the work-state questions
 * of ExportWorkState. The state getters read values kept in members, which the private setters and
 * refresh methods exist to update. Jobs pass through runJob together with the generation they
 * belong to, so that work resumed after a suspension can tell whether its run is still the current
 * one. Automatic runs enter through beginAutomaticRun, which carries the continuation of whoever
 * awaits the summary.
 */
#pragma once

// The export manager's private part. Only its sources, and tests and benchmarks
// that drive one of its pieces, include this header.

#include "export/exportmanager.h"
#include "export/exportrunledger.h"
#include "export/exportscopescans.h"
#include "export/exportsettings.h"
#include "export/exportworkstate.h"
#include "export/librarysnapshotreadahead.h"
#include "model/runs/exportprogressstate.h"
#include "platform/core/logger.h"

#include <functional>
#include <memory>
#include <vector>

namespace lv {

class AssetExportJob;
class VariantExporter;

class ExportManagerPrivate : public ExportWorkState {
public:
    ExportManagerPrivate(ExportManager& manager, ExportManager::Services& services);
    ~ExportManagerPrivate() override;

    // Returns the private part that the manager owns, so the reference must not be kept longer
    // than the manager itself.
    static ExportManagerPrivate& get(ExportManager& manager) { return *manager.d; }

    bool isRunning() const override { return m_isRunning.value(); }
    bool isPaused() const override { return m_isPaused; }
    qint64 queueCount() const override { return m_queueCount.value(); }
    bool isImporting() const override { return m_isImporting.value(); }
    bool previousBackupMissing() const override { return m_previousBackupMissing.value(); }

    ExportSettings& settings() { return *m_settings; }
    ExportRunLedger& ledger() { return *m_ledger; }
    ExportScopeScans& scans() { return *m_scans; }
    // Absent when the jobs run through Services::jobExporter.
    VariantExporter* variantExporter() { return m_variantExporter.get(); }
    // Called before the runner waits for the variant exporter's final commit.
    void setFinalCommitWaitObserver(std::function<void()> observer) { m_finalCommitWaitObserver = std::move(observer); }

private:
    friend class ExportManager;
    class QueueHost;
    class ImportHost;
    class ExporterHost;

    void buildVariantExporter(ExportManager::JobServices& job, std::shared_ptr<MediaRenderer> renderer);
    void subscribeToQueue();
    void subscribeToImport();
    void connectPieces();
    void setIsRunning(bool running);
    void setIsPaused(bool paused);
    void setQueueCount(qint64 count);
    void pauseReasonDidChange(std::optional<ExportPauseReason> reason);
    void refreshRunState();
    void refreshExportBlocked();
    std::optional<LibrarySnapshotReadAhead::Key> jobToReadAhead() const;

    // The job runner: settles pending record work, saves, exports, saves again and accounts the job.
    Task<void> runJob(ExportJob job, qint64 generation);
    Task<void> saveAndExport(const ExportJob& job, qint64 generation);
    // Drains the variant exporter's final commits, then throws a cancellation if the generation is
    // no longer current.
    Task<void> awaitFinalCommit(qint64 generation);
    std::unique_ptr<AssetExportJob> makeJob(ExportJob job, qint64 generation);
    // How many jobs the queue lets stage at once.
    qsizetype stagingJobLimit() const;

    // Takes the continuation by value because it is moved on into the run's bookkeeping.
    void beginAutomaticRun(const ExportRunContext& context, Continuation<ExportRunSummary> continuation);
    // Whether a preparation was started for the context's scope.
    bool startAutomaticScope(const ExportRunContext& context);

    ExportManager& q;
    // Held by reference and not owned: the destination and the record stores have to outlive this
    // object.
    ExportDestination& m_destination;
    ExportRecordStores& m_records;
    // Not owned. When set, it takes over whole jobs and the built-in pipeline is bypassed.
    ExportJobExporting* m_jobExporter;
    Logger m_logger{QStringLiteral("Export")};
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<ExportProgressState> m_progressState;
    std::unique_ptr<ExportSettings> m_settings;
    bool m_watchdogEnabled = false;
    std::shared_ptr<QueueHost> m_queueHost;
    std::unique_ptr<ImportHost> m_importHost;
    // Shared because the variant exporter is handed the queue as well.
    std::shared_ptr<ExportQueueCoordinator> m_queue;
    std::unique_ptr<ImportCoordinating> m_importCoordinator;
    std::unique_ptr<ExportRunLedger> m_ledger;
    std::unique_ptr<ExportScopeScans> m_scans;
    RecordStoreRouter* m_recordStoreRouter;
    PhotoLibraryService* m_photoLibrary;

    ObservableValueBridge<bool> m_isRunning{false};
    ObservableValueBridge<qint64> m_queueCount{0};
    bool m_isPaused = false;
    // Empty when no reason applies, as with the import optionals below.
    std::optional<ExportPauseReason> m_pauseReason;
    ObservableValueBridge<bool> m_isImporting{false};
    std::optional<ImportCoordinating::Stage> m_importStage;
    std::optional<ImportCoordinating::Failure> m_importFailure;
    ObservableValueBridge<bool> m_previousBackupMissing{false};
    std::optional<ImportReport> m_importResult;
    std::optional<QUuid> m_importSheetRequest;
    ObservableValueBridge<ExportRunState> m_runState{ExportRunState::idle()};
    ObservableValueBridge<bool> m_exportBlocked{false};
    // Members are destroyed in reverse order of declaration, so these subscriptions go before the
    // bridges and the queue declared above them.
    std::vector<ObservableSubscription> m_queueCancellables;
    std::vector<ObservableSubscription> m_importCancellables;

    std::optional<ExportManager::JobServices> m_pipeline;
    std::unique_ptr<LibrarySnapshotReadAhead> m_snapshots;
    // Declared before the exporter so that it is destroyed after it. The exporter refers to its
    // host weakly, so this member is what keeps the host alive.
    std::shared_ptr<ExporterHost> m_exporterHost;
    std::unique_ptr<VariantExporter> m_variantExporter;
    std::function<void()> m_finalCommitWaitObserver;
};

} // namespace lv
