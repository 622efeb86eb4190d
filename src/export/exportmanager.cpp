#include "export/exportmanager.h"

#include "destination/exportdestination.h"
#include "export/systemexportrunactivity.h"
#include "pipeline/mediarenderer.h"
#include "model/exportdestinationerror.h"
#include "platform/async/cancellation.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/async/systemclock.h"
#include "platform/core/error.h"
#include "platform/core/errorsignature.h"
#include "platform/core/userdefaults.h"

#include <QPointer>

namespace lv {

// The month queue holds its host weakly; this forwards to the manager while it exists.
class ExportManager::QueueHost : public ExportQueueCoordinator::Host {
public:
    explicit QueueHost(ExportManager* manager)
        : m_manager(manager)
    {
    }

    bool isPreparingExport() const override { return m_manager && m_manager->isPreparingExport(); }
    Task<void> runJob(ExportJob job, qint64 generation) override
    {
        if (!m_manager)
            co_return;
        auto run = m_manager->runJob(std::move(job), generation);
        co_await std::move(run);
    }
    void pauseReasonDidChange(std::optional<ExportPauseReason> reason) override
    {
        if (m_manager)
            m_manager->pauseReasonDidChange(reason);
    }
    void jobDidStart(const ExportJob& job) override
    {
        if (m_manager)
            m_manager->jobDidStart(job);
    }
    void clearCurrentJob() override
    {
        if (!m_manager)
            return;
        m_manager->m_currentJobAssetId.reset();
        m_manager->m_currentJobVariant.reset();
    }
    void queueDidStopProcessing() override
    {
        if (m_manager)
            m_manager->queueDidStopProcessing();
    }
    void queueDidDrain() override
    {
        if (m_manager)
            m_manager->queueDidDrain();
    }
    void beginProgressUpdate() override
    {
        if (m_manager)
            m_manager->beginProgressUpdate();
    }
    void endProgressUpdate() override
    {
        if (m_manager)
            m_manager->endProgressUpdate();
    }

private:
    QPointer<ExportManager> m_manager;
};

class ExportManager::ImportHost : public ImportCoordinating::Host {
public:
    explicit ImportHost(ExportManager& manager)
        : m_manager(manager)
    {
    }
    bool isExportInProgress() const override { return m_manager.isExportInProgress(); }
    void setImportResult(const std::optional<ImportReport>& report) override { m_manager.setImportResult(report); }

private:
    ExportManager& m_manager;
};

namespace {

template <class Value, class Signal>
void assign(QObject* owner, Value& field, Value value, Signal changed)
{
    if (field == value)
        return;
    field = std::move(value);
    emit(static_cast<ExportManager*>(owner)->*changed)();
}

std::shared_ptr<ExportMeasurements> measurementsFromArguments(const QStringList& arguments,
                                                              const ExportMeasurements::NanosecondClock& uptime)
{
    const std::optional<QString> sessionId = ExportMeasurements::sessionIdFromArguments(arguments);
    if (!sessionId)
        return nullptr;
    return ExportMeasurements::create(*sessionId, uptime, &ExportMeasurements::logSink);
}

ManualExportSummary stoppedSummary(const ExportManager::ManualRunFeedback& feedback, const QString& message)
{
    return ManualExportSummary{QUuid::createUuid(), feedback.completedCount + 1, feedback.failedCount + 1, message, 0,
                               false};
}

} // namespace

ExportManager::ExportManager(Services services, QObject* parent)
    : QObject(parent)
    , m_assetCacheControl(services.assetCacheControl)
    , m_destination(services.destination)
    , m_records(services.records)
    , m_jobExporter(services.jobExporter)
    , m_userDefaults(services.userDefaults)
    , m_clock(services.clock ? services.clock : std::make_shared<SystemClock>())
    , m_progressState(std::make_unique<ExportProgressState>(m_clock))
    , m_runActivity(services.runActivity ? services.runActivity : std::make_shared<SystemExportRunActivity>())
    , m_queueHost(std::make_shared<QueueHost>(this))
    , m_importHost(std::make_unique<ImportHost>(*this))
    , m_recordStoreRouter(services.recordStoreRouter)
    , m_photoLibrary(services.photoLibrary)
{
    std::shared_ptr<ExportMeasurements> measurements = services.measurements
        ? services.measurements
        : measurementsFromArguments(services.launchArguments, services.queueDiagnostics.uptime);
    readSettings();
    m_watchdogEnabled = m_userDefaults.boolValue(QString::fromLatin1(kWatchdogEnabledKey))
        || services.launchArguments.contains(QString::fromLatin1(kWatchdogArgument));
    m_queue = ExportQueueCoordinator::create(m_queueHost, std::move(measurements), m_watchdogEnabled,
                                             std::move(services.queueDiagnostics));
    if (services.job) {
        m_pipeline.emplace(*services.job);
        buildVariantExporter(*m_pipeline, m_pipeline->mediaRenderer);
    }
    subscribeToQueue();
    m_importCoordinator = services.makeImportCoordinator(*m_importHost, *m_queue);
    subscribeToImport();
}

ExportManager::~ExportManager()
{
    // The notice's clearing task would otherwise sleep on for a manager that is gone.
    if (m_emptyRunMessageTask.isValid())
        m_emptyRunMessageTask.cancel();
}

void ExportManager::readSettings()
{
    m_versionSelection.set(
        fromRawValue(std::type_identity<ExportVersionSelection>(),
                     m_userDefaults.stringValue(QString::fromLatin1(kVersionSelectionKey)))
            .value_or(ExportVersionSelection::edited));
    m_livePhotosPairedExport.set(m_userDefaults.boolValue(QString::fromLatin1(kLivePhotosPairedExportKey)));
    m_videoLayout = fromRawValue(std::type_identity<ExportVideoLayout>(),
                                 m_userDefaults.stringValue(QString::fromLatin1(kVideoLayoutKey)))
                        .value_or(ExportVideoLayout::flat);
    m_convertHEICToJPEG.set(m_userDefaults.boolValue(QString::fromLatin1(kConvertHEICToJPEGKey)));
    m_records.setConvertHEICToJPEG(convertHEICToJPEG());
}

void ExportManager::subscribeToQueue()
{
    m_queueCancellables.push_back(m_queue->isRunningPublisher().subscribe([this](bool value) { setIsRunning(value); }));
    m_queueCancellables.push_back(m_queue->isPausedPublisher().subscribe([this](bool value) { setIsPaused(value); }));
    m_queueCancellables.push_back(
        m_queue->queueCountPublisher().subscribe([this](qint64 value) { setQueueCount(value); }));
    m_queueCancellables.push_back(m_queue->totalJobsEnqueuedPublisher().subscribe(
        [this](qint64 value) { m_progressState->setTotalJobsEnqueued(value); }));
    m_queueCancellables.push_back(m_queue->totalJobsCompletedPublisher().subscribe(
        [this](qint64 value) { m_progressState->setTotalJobsCompleted(value); }));
}

void ExportManager::subscribeToImport()
{
    m_importCancellables.push_back(m_importCoordinator->isImportingPublisher().subscribe([this](bool value) {
        if (m_isImporting.set(value))
            emit isImportingChanged();
        refreshExportBlocked();
    }));
    m_importCancellables.push_back(m_importCoordinator->importStagePublisher().subscribe(
        [this](const std::optional<ImportCoordinating::Stage>& value) {
            assign(this, m_importStage, value, &ExportManager::importStageChanged);
        }));
    m_importCancellables.push_back(m_importCoordinator->importFailurePublisher().subscribe(
        [this](const std::optional<ImportCoordinating::Failure>& value) {
            assign(this, m_importFailure, value, &ExportManager::importFailureChanged);
        }));
    m_importCancellables.push_back(m_importCoordinator->previousBackupMissingPublisher().subscribe([this](bool value) {
        if (m_previousBackupMissing.set(value))
            emit previousBackupMissingChanged();
        refreshExportBlocked();
    }));
}

void ExportManager::setIsRunning(bool running)
{
    if (m_isRunning.set(running))
        emit isRunningChanged();
    refreshRunState();
    if (!running)
        m_destination.clearDirectoryAccess();
    m_progressState->publishPresentation();
}

void ExportManager::setIsPaused(bool paused)
{
    assign(this, m_isPaused, paused, &ExportManager::isPausedChanged);
    m_progressState->publishPresentation();
}

void ExportManager::setQueueCount(qint64 count)
{
    if (m_queueCount.set(count))
        emit queueCountChanged();
    refreshRunState();
}

void ExportManager::setIsPreparingExport(bool preparing)
{
    if (m_isPreparingExport.set(preparing))
        emit isPreparingExportChanged();
    refreshRunState();
}

ExportRunState ExportManager::runState(const std::optional<ExportRunContext>& context, bool isRunning,
                                       qint64 queueCount, bool isPreparingExport)
{
    if (!context)
        return {std::nullopt, isRunning || isPreparingExport || queueCount > 0, false};
    return {context, context->source == ExportRunSource::manual, context->source == ExportRunSource::autoSync};
}

void ExportManager::refreshRunState()
{
    ExportRunState state = runState(activeRunContext(), isRunning(), queueCount(), isPreparingExport());
    if (!(state == m_runState.value()))
        m_runState.set(std::move(state));
}

void ExportManager::refreshExportBlocked()
{
    const bool blocked = isImporting() || previousBackupMissing();
    if (blocked != m_exportBlocked.value())
        m_exportBlocked.set(blocked);
}

bool ExportManager::isAutoSyncRunActive() const
{
    return activeRunContext() && activeRunContext()->source == ExportRunSource::autoSync;
}

void ExportManager::persist(const char* key, const QVariant& value)
{
    m_userDefaults.setValue(QString::fromLatin1(key), value);
    clearEmptyRunMessage();
}

void ExportManager::setVersionSelection(ExportVersionSelection selection)
{
    if (m_versionSelection.set(selection))
        emit versionSelectionChanged();
    persist(kVersionSelectionKey, toRawValue(selection));
}

void ExportManager::setConvertHEICToJPEG(bool convert)
{
    if (m_convertHEICToJPEG.set(convert))
        emit convertHEICToJPEGChanged();
    m_userDefaults.setValue(QString::fromLatin1(kConvertHEICToJPEGKey), convert);
    m_records.setConvertHEICToJPEG(convert);
    clearEmptyRunMessage();
}

void ExportManager::setLivePhotosPairedExport(bool paired)
{
    if (m_livePhotosPairedExport.set(paired))
        emit livePhotosPairedExportChanged();
    persist(kLivePhotosPairedExportKey, paired);
}

void ExportManager::setVideoLayout(ExportVideoLayout layout)
{
    assign(this, m_videoLayout, layout, &ExportManager::videoLayoutChanged);
    persist(kVideoLayoutKey, toRawValue(layout));
}

void ExportManager::clearEmptyRunMessage()
{
    m_progressState->setEmptyRunMessage(std::nullopt);
    if (m_emptyRunMessageTask.isValid())
        std::exchange(m_emptyRunMessageTask, {}).cancel();
}

ExportSettingsSnapshot ExportManager::settingsSnapshot(std::optional<ExportVersionSelection> selection) const
{
    return {selection.value_or(versionSelection()), livePhotosPairedExport(), videoLayout()};
}

void ExportManager::setImportResult(const std::optional<ImportReport>& report)
{
    assign(this, m_importResult, report, &ExportManager::importResultChanged);
}

void ExportManager::setImportSheetRequest(const std::optional<QUuid>& request)
{
    assign(this, m_importSheetRequest, request, &ExportManager::importSheetRequestChanged);
}

ExportManager::ManualRunFeedback* ExportManager::manualRunFeedbackFor(qint64 generation)
{
    if (!m_manualRunFeedback || m_manualRunFeedback->generation != generation)
        return nullptr;
    return &*m_manualRunFeedback;
}

void ExportManager::beginProgressUpdate()
{
    m_progressState->beginSourceUpdate();
}

void ExportManager::endProgressUpdate()
{
    m_progressState->endSourceUpdate();
}

void ExportManager::beginRunActivity()
{
    if (std::exchange(m_holdsRunActivity, true))
        return;
    if (const std::shared_ptr<ExportMeasurements>& measurements = m_queue->measurements()) {
        measurements->runBegin(isAutoSyncRunActive(), convertHEICToJPEG());
        m_queue->runWatchdog().start();
    }
    m_runActivity->begin();
}

void ExportManager::endRunActivity()
{
    if (!std::exchange(m_holdsRunActivity, false))
        return;
    if (const std::shared_ptr<ExportMeasurements>& measurements = m_queue->measurements()) {
        m_queue->runWatchdog().stop();
        measurements->runEnd();
    }
    m_runActivity->end();
}

void ExportManager::endRunActivityIfIdle()
{
    if (!activeRunContext() && !hasExportWork())
        endRunActivity();
}

TaskHandle<void> ExportManager::startPreparation(qint64 generation, std::function<Task<bool>()> operation)
{
    beginRunActivity();
    const QUuid id = QUuid::createUuid();
    TaskHandle<void> task = spawn([self = QPointer<ExportManager>(this), id, generation, operation] {
        return runPreparation(self, id, generation, operation);
    });
    m_preparationTasks.insert(id, {generation, task});
    setIsPreparingExport(true);
    return task;
}

Task<void> ExportManager::runPreparation(QPointer<ExportManager> self, QUuid id, qint64 generation,
                                         std::function<Task<bool>()> operation)
{
    if (!self)
        co_return;
    auto check = self->m_destination.checkRootIdentity();
    const bool usable = co_await std::move(check);
    if (!self)
        co_return;
    bool scanIncomplete = true;
    if (usable) {
        auto scan = operation();
        scanIncomplete = co_await std::move(scan);
    } else if (self->isCurrent(generation)) {
        // Also shows why a manual run stopped when the destination cannot export.
        self->destinationBecameUnavailable();
    }
    if (self)
        self->endPreparation(id, generation, scanIncomplete);
}

void ExportManager::endPreparation(const QUuid& id, qint64 generation, bool scanIncomplete)
{
    m_preparationTasks.remove(id);
    setIsPreparingExport(!m_preparationTasks.isEmpty());
    if (isCurrent(generation)) {
        if (scanIncomplete && m_queue->queueCount() == 0) {
            finishActiveRun(ExportRunResult::failed);
        } else {
            if (scanIncomplete && m_activeRunBookkeeping)
                m_activeRunBookkeeping->incompleteScan = true;
            m_queue->startProcessingIfNeeded();
        }
    }
    publishManualRunSummary(generation);
    endRunActivityIfIdle();
}

void ExportManager::beginActiveRun(const ExportRunContext& context, Continuation<ExportRunSummary> continuation)
{
    setActiveRunContext(context);
    m_activeRunBookkeeping.emplace(ActiveRunBookkeeping{m_progressState->totalJobsEnqueued(),
                                                        m_progressState->totalJobsCompleted(),
                                                        std::move(continuation), 0, {}, 0, false});
}

void ExportManager::setActiveRunContext(std::optional<ExportRunContext> context)
{
    if (m_activeRunContext.set(std::move(context)))
        emit activeRunContextChanged();
    refreshRunState();
}

void ExportManager::finishActiveRun(ExportRunResult result, std::optional<ExportCancelReason> cancelReason,
                                    std::optional<std::pair<qint64, qint64>> counts,
                                    std::optional<AutoSyncFailureCategory> stoppedBy)
{
    m_records.checkpointIfNeeded();
    m_records.publishPendingChanges();
    if (!activeRunContext() || !m_activeRunBookkeeping)
        return;
    const ActiveRunBookkeeping& bookkeeping = *m_activeRunBookkeeping;
    if (result == ExportRunResult::completed && (bookkeeping.failedCount > 0 || bookkeeping.incompleteScan))
        result = ExportRunResult::failed;
    const auto [enqueued, completed] = counts.value_or(
        std::pair(m_progressState->totalJobsEnqueued(), m_progressState->totalJobsCompleted()));
    ExportRunSummary summary;
    summary.context = *activeRunContext();
    summary.endedAt = m_progressState->clock().now();
    summary.enqueuedCount = std::max<qint64>(0, enqueued - bookkeeping.totalJobsEnqueuedAtStart);
    summary.completedCount = std::max<qint64>(0, completed - bookkeeping.totalJobsCompletedAtStart);
    summary.failedCount = bookkeeping.failedCount;
    summary.skippedCount = bookkeeping.skippedCount;
    summary.cancelReason = cancelReason;
    summary.result = result;
    summary.failures = bookkeeping.failures;
    summary.stoppedBy = stoppedBy;
    const Continuation<ExportRunSummary> continuation = bookkeeping.continuation;
    setActiveRunContext(std::nullopt);
    m_activeRunBookkeeping.reset();
    emit runCompleted(summary);
    continuation.resume(summary);
}

bool ExportManager::isManualSummaryDue(qint64 generation) const
{
    return isCurrent(generation) && !hasExportWork() && m_manualRunFeedback
        && m_manualRunFeedback->generation == generation;
}

void ExportManager::publishManualRunSummary(qint64 generation)
{
    if (!isManualSummaryDue(generation))
        return;
    m_records.publishPendingChanges();
    if (!isManualSummaryDue(generation))
        return;
    const ManualRunFeedback feedback = *std::exchange(m_manualRunFeedback, std::nullopt);
    if (feedback.completedCount <= 0 && feedback.missingFileCount <= 0 && !feedback.failureMessage)
        return;
    m_progressState->setManualSummary(ManualExportSummary{QUuid::createUuid(), feedback.completedCount,
                                                          feedback.failedCount, feedback.failureMessage,
                                                          feedback.missingFileCount, false});
}

void ExportManager::updateRenderActivity(std::optional<RenderActivity> activity)
{
    postToMainThread([self = QPointer<ExportManager>(this), activity] {
        if (self)
            self->m_progressState->setRenderActivity(activity);
    });
}

void ExportManager::cancelCurrentExportAndClearQueue()
{
    if (m_currentJobAssetId && m_currentJobVariant && m_progressState->currentJobPlacement())
        m_records.clearInProgressVariant(*m_currentJobAssetId, *m_progressState->currentJobPlacement(),
                                         *m_currentJobVariant);
    m_currentJobAssetId.reset();
    m_currentJobVariant.reset();
    m_progressState->setCurrentJobPlacement(std::nullopt);
    m_manualRunFeedback.reset();
    m_progressState->setManualSummary(std::nullopt);
    m_queue->advanceGeneration();
    m_preparationTasks.clear();
    m_queue->cancelAll();
    m_queue->resetCounters();
    setIsPreparingExport(false);
    m_progressState->setCurrentAssetFilename(std::nullopt);
    m_progressState->setRenderActivity(std::nullopt);
    clearEmptyRunMessage();
    m_progressState->setQueueWarningMessage(std::nullopt);
    endRunActivity();
    m_records.publishPendingChanges();
}

void ExportManager::destinationDidChange()
{
    const ProgressBatch batch(*this);
    m_logger.info("Cancelling current export and clearing queue due to destination change");
    m_importCoordinator->setPreviousBackupMissing(false);
    cancelCurrentExportAndClearQueue();
    finishActiveRun(ExportRunResult::cancelled, ExportCancelReason::userCancelled);
}

void ExportManager::destinationBecameUnavailable()
{
    const ProgressBatch batch(*this);
    m_logger.info("Interrupting current export — destination unavailable");
    const bool idle = !activeRunContext() && !hasExportWork() && !m_manualRunFeedback;
    const std::optional<ManualExportSummary> kept
        = idle ? m_progressState->manualSummary() : std::optional<ManualExportSummary>();
    // A manual run stopped by an unplugged drive shows why, as a failed check does.
    const bool showsUnreachable = m_manualRunFeedback && !m_destination.canExport();
    cancelCurrentExportAndClearQueue();
    m_progressState->setManualSummary(showsUnreachable ? unreachableDestinationSummary() : kept);
    finishActiveRun(ExportRunResult::interrupted, ExportCancelReason::destinationUnavailable);
}

void ExportManager::supersedeAutoRunForManualExport()
{
    const ProgressBatch batch(*this);
    m_logger.info("Superseding active auto-sync run for manual export");
    cancelCurrentExportAndClearQueue();
    finishActiveRun(ExportRunResult::superseded, ExportCancelReason::supersededByManualRun);
}

void ExportManager::cancelAutomaticRun()
{
    const ProgressBatch batch(*this);
    if (!isAutoSyncRunActive())
        return;
    m_logger.info("Auto Export turned off; cancelling the automatic run");
    cancelCurrentExportAndClearQueue();
    finishActiveRun(ExportRunResult::cancelled, ExportCancelReason::userCancelled);
}

QString ExportManager::stopMessage(AutoSyncFailureCategory category)
{
    switch (category) {
    case AutoSyncFailureCategory::destinationUnavailable:
        return QString::fromUtf8(kDestinationUnreachableMessage);
    case AutoSyncFailureCategory::destinationPermission:
        return QStringLiteral(
            "Export stopped: write access to the destination was denied. Restore access, then start a new export.");
    case AutoSyncFailureCategory::destinationNoSpace:
        return QStringLiteral("Export stopped: the destination is full. Free up space, then start a new export.");
    default:
        return QStringLiteral("Export stopped. Check the destination, then start a new export.");
    }
}

void ExportManager::stopRun(AutoSyncFailureCategory category)
{
    const ProgressBatch batch(*this);
    const QString message = stopMessage(category);
    const qint64 enqueued = m_progressState->totalJobsEnqueued();
    const qint64 completed = m_progressState->totalJobsCompleted();
    std::optional<ManualExportSummary> summary;
    if (m_manualRunFeedback)
        summary = stoppedSummary(*m_manualRunFeedback, message);
    cancelCurrentExportAndClearQueue();
    m_progressState->setManualSummary(summary);
    const bool unavailable = category == AutoSyncFailureCategory::destinationUnavailable;
    finishActiveRun(unavailable ? ExportRunResult::interrupted : ExportRunResult::failed,
                    unavailable ? std::optional(ExportCancelReason::destinationUnavailable) : std::nullopt,
                    std::pair(enqueued, completed + 1), category);
}

Task<void> ExportManager::runJob(ExportJob job, qint64 generation)
{
    const qint64 failureSignalsBefore = m_manualRunFeedback ? m_manualRunFeedback->failureSignals : 0;
    const QPointer<ExportManager> self(this);
    std::exception_ptr failure;
    try {
        auto exported = saveAndExport(job, generation);
        co_await std::move(exported);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        accountJob(generation, failureSignalsBefore);
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        stopForSaveFailure(generation, error);
    }
}

Task<void> ExportManager::saveAndExport(const ExportJob& job, qint64 generation)
{
    const QPointer<ExportManager> self(this);
    const auto throwIfStale = [&self, generation] {
        if (!self || !self->isCurrent(generation))
            throw CancellationError();
    };
    auto cleanups = m_records.awaitCancellationCleanups();
    co_await std::move(cleanups);
    co_await checkCancellation();
    throwIfStale();
    auto committed = awaitFinalCommit(generation);
    co_await std::move(committed);
    auto saved = m_records.flushRecords(job.placement);
    co_await std::move(saved);
    throwIfStale();
    auto exported = exportJob(job, generation);
    const std::optional<ExportFailureSignal> signal = co_await std::move(exported);
    throwIfStale();
    auto savedAgain = m_records.flushRecords(job.placement);
    co_await std::move(savedAgain);
    throwIfStale();
    if (signal)
        stopForSignal(*signal);
}

void ExportManager::stopForSignal(const ExportFailureSignal& signal)
{
    const std::optional<QString> folder = m_destination.selectedFolderURL();
    stopRun(signal.category);
    static const QString notAvailable = storedErrorSignature(ExportDestinationError::notAvailable());
    if (signal.errorSignature != notAvailable)
        return;
    spawn([self = QPointer<ExportManager>(this), folder]() -> Task<void> {
        if (!self || self->m_destination.selectedFolderURL() != folder)
            co_return;
        auto verified = self->m_destination.verifyDestinationBeforeExport();
        co_await std::move(verified);
    });
}

void ExportManager::accountJob(qint64 generation, qint64 failureSignalsBefore)
{
    if (!isCurrent(generation))
        return;
    ManualRunFeedback* feedback = manualRunFeedbackFor(generation);
    if (!feedback)
        return;
    ++feedback->completedCount;
    if (feedback->failureSignals > failureSignalsBefore)
        ++feedback->failedCount;
}

void ExportManager::stopForSaveFailure(qint64 generation, const std::exception& error)
{
    const ProgressBatch batch(*this);
    if (!isCurrent(generation))
        return;
    m_logger.error("Stopping export because progress could not be saved: %{private,mask.hash}s [%{public}s]",
                   describeError(error), errorSignature(error));
    std::optional<ManualExportSummary> summary;
    if (m_manualRunFeedback)
        summary = stoppedSummary(*m_manualRunFeedback, QString::fromUtf8(kSaveFailureMessage));
    const qint64 enqueued = m_progressState->totalJobsEnqueued();
    const qint64 completed = m_progressState->totalJobsCompleted() + 1;
    cancelCurrentExportAndClearQueue();
    m_progressState->setManualSummary(summary);
    finishActiveRun(ExportRunResult::failed, std::nullopt, std::pair(enqueued, completed));
}

std::optional<QString> ExportManager::folderSelectionMessage(std::optional<bool> identityUnchanged)
{
    if (!identityUnchanged)
        return QStringLiteral(
            "Lumvale couldn’t save access to this folder. Choose it again, or choose another folder.");
    if (!*identityUnchanged) {
        m_importCoordinator->setPreviousBackupMissing(false);
        return std::nullopt;
    }
    m_importCoordinator->startImport(false, false);
    if (previousBackupMissing())
        return QStringLiteral(
            "Lumvale couldn’t read this folder right now. Check that it’s connected, then try again.");
    return std::nullopt;
}

void ExportManager::pauseReasonDidChange(std::optional<ExportPauseReason> reason)
{
    assign(this, m_pauseReason, reason, &ExportManager::pauseReasonChanged);
}

void ExportManager::jobDidStart(const ExportJob& job)
{
    const std::optional<ExportPlacement>& current = m_progressState->currentJobPlacement();
    if (!current || current->id != job.placement.id)
        m_progressState->setCurrentJobPlacement(job.placement);
    m_currentJobAssetId = job.assetLocalIdentifier;
    m_currentJobVariant.reset();
    setActivePlacement(job.placement.id);
}

void ExportManager::setActivePlacement(const std::optional<QString>& placementId)
{
    const std::optional<QString> previous = m_queue->activePlacementId();
    if (previous == placementId)
        return;
    m_queue->setActivePlacementId(placementId);
    if (previous)
        m_queue->refreshMonthState(*previous);
    if (placementId)
        m_queue->refreshMonthState(*placementId);
}

void ExportManager::queueDidStopProcessing()
{
    m_currentJobAssetId.reset();
    m_currentJobVariant.reset();
    m_progressState->setCurrentJobPlacement(std::nullopt);
    setActivePlacement(std::nullopt);
    m_progressState->setCurrentAssetFilename(std::nullopt);
}

void ExportManager::queueDidDrain()
{
    m_logger.info("Export queue drained");
    finishActiveRun(ExportRunResult::completed);
    publishManualRunSummary(m_queue->generation());
    endRunActivityIfIdle();
}

} // namespace lv
