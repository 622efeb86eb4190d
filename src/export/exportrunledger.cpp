/*
 * Keeps the account of an export run, from the scan that prepares its jobs to the summary that
 * closes it. A preparation task checks the destination, scans, and on its end either starts the
 * queue or fails the run; the queue then calls back as jobs start, stop and drain, and the drain
 * closes the run. The ways of stopping early first cancel the work and clear the queue, then
 * finish the run with a result of their own. The queue's generation ties the parts together: work
 * begun under an older one is stale, and its results are left out of the manual feedback and the
 * records.
 */
#include "export/exportrunledger.h"

#include "destination/exportdestination.h"
#include "export/exportprogressbatch.h"
#include "export/exportqueuecoordinator.h"
#include "export/exportrecordstores.h"
#include "export/exportrunactivity.h"
#include "export/exportsettings.h"
#include "export/exportworkstate.h"
#include "export/importcoordinating.h"
#include "model/destination/exportdestinationerror.h"
#include "model/library/editedresourceunavailableerror.h"
#include "model/runs/exportprogressstate.h"
#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/clock.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/core/erroras.h"
#include "platform/core/errorsignature.h"
#include "records/recordstorerouter.h"

#include <QPointer>

namespace lv {

namespace {

// The extra one in both counts stands for the job that stopped the run: the cancel that follows
// makes its generation stale, so accountJob would no longer count it. With 4 completed and 1
// failed, the summary says 5 and 2.
ManualExportSummary stoppedSummary(const ExportRunLedger::ManualRunFeedback& feedback, const QString& message)
{
    return ManualExportSummary{QUuid::createUuid(), feedback.completedCount + 1, feedback.failedCount + 1, message, 0,
                               false};
}

// The error a failure holds, for as long as the pointer keeps it.
const std::exception& caughtError(const std::exception_ptr& caught)
{
    // Static, because the function returns a reference to it. It serves when the pointer yields no
    // std::exception.
    static const std::runtime_error unknown("Unknown error");
    const std::exception* error = errorAs<std::exception>(caught);
    return error ? *error : unknown;
}

} // namespace

ExportRunLedger::ExportRunLedger(Services services, QObject* parent)
    : QObject(parent)
    , m_queue(services.queue)
    , m_progress(services.progress)
    , m_records(services.records)
    , m_destination(services.destination)
    , m_import(services.import)
    , m_settings(services.settings)
    , m_work(services.work)
    , m_clock(std::move(services.clock))
    , m_runActivity(std::move(services.runActivity))
    , m_recordStoreRouter(services.recordStoreRouter)
    , m_photoLibrary(services.photoLibrary)
{
}

ExportRunLedger::~ExportRunLedger()
{
    // The notice's clearing task would otherwise sleep on for a ledger that is gone.
    if (m_emptyRunMessageTask.isValid())
        m_emptyRunMessageTask.cancel();
}

// False means the work was cancelled after it noted its generation, as the cancel in this class
// advances it.
bool ExportRunLedger::isCurrent(qint64 generation) const
{
    return m_queue.generation() == generation;
}

bool ExportRunLedger::isAutoSyncRunActive() const
{
    return activeRunContext() && activeRunContext()->source == ExportRunSource::autoSync;
}

// A scan counts as work even while the queue is still empty, and so do waiting jobs while nothing
// runs.
bool ExportRunLedger::hasExportWork() const
{
    return m_work.isRunning() || m_work.queueCount() >= 1 || isPreparingExport();
}

void ExportRunLedger::setActiveRunContext(std::optional<ExportRunContext> context)
{
    if (m_activeRunContext.set(std::move(context)))
        emit activeRunContextChanged();
}

void ExportRunLedger::setIsPreparingExport(bool preparing)
{
    if (m_isPreparingExport.set(preparing))
        emit isPreparingExportChanged();
}

void ExportRunLedger::beginActiveRun(const ExportRunContext& context, Continuation<ExportRunSummary> continuation)
{
    setActiveRunContext(context);
    // The totals at the start are the baseline that finishActiveRun subtracts. The previous run
    // must be finished by now, since emplace replaces its bookkeeping along with the continuation
    // its caller waits on.
    m_activeRunBookkeeping.emplace(ActiveRunBookkeeping{m_progress.totalJobsEnqueued(), m_progress.totalJobsCompleted(),
                                                        std::move(continuation), 0, {}, 0, false});
}

// Null when no manual run is open or when it belongs to another generation, so late results of a
// cancelled run are not added to a newer one. The pointer leads into the optional and ends with
// the next reset or exchange.
ExportRunLedger::ManualRunFeedback* ExportRunLedger::manualRunFeedbackFor(qint64 generation)
{
    if (!m_manualRunFeedback || m_manualRunFeedback->generation != generation)
        return nullptr;
    return &*m_manualRunFeedback;
}

void ExportRunLedger::recordManualFailure(const QString& message)
{
    ManualRunFeedback* feedback = manualRunFeedbackFor(m_queue.generation());
    // The first message wins; later failures of the same run leave it in place.
    if (feedback && !feedback->failureMessage)
        feedback->failureMessage = message;
}

// Does not end the run: jobs already queued still export, and finishActiveRun then turns a
// completed result into a failed one.
void ExportRunLedger::markScanIncomplete()
{
    if (m_activeRunBookkeeping)
        m_activeRunBookkeeping->incompleteScan = true;
}

void ExportRunLedger::countSkipped(qint64 count)
{
    if (m_activeRunBookkeeping)
        m_activeRunBookkeeping->skippedCount += count;
}

void ExportRunLedger::finishActiveRun(ExportRunResult result, std::optional<ExportCancelReason> cancelReason,
                                      std::optional<std::pair<qint64, qint64>> counts,
                                      std::optional<AutoSyncFailureCategory> stoppedBy)
{
    // These two come before the check for an active run, so the records are also checkpointed and
    // published when only manual feedback or nothing at all is open.
    m_records.checkpointIfNeeded();
    m_records.publishPendingChanges();
    if (!activeRunContext() || !m_activeRunBookkeeping)
        return;
    const ActiveRunBookkeeping& bookkeeping = *m_activeRunBookkeeping;
    // Only a completed result is lowered; cancelled, interrupted and superseded keep their meaning
    // whatever failed before.
    if (result == ExportRunResult::completed && (bookkeeping.failedCount > 0 || bookkeeping.incompleteScan))
        result = ExportRunResult::failed;
    // A caller that has already cancelled the queue passes the totals it noted beforehand, because
    // the cancel resets the counters.
    const auto [enqueued, completed]
        = counts.value_or(std::pair(m_progress.totalJobsEnqueued(), m_progress.totalJobsCompleted()));
    ExportRunSummary summary;
    summary.context = *activeRunContext();
    summary.endedAt = m_progress.clock().now();
    // With 10 enqueued at the start and 25 now, the run enqueued 15. A total that was reset
    // meanwhile lies below the baseline and would give a negative number, so it is held at 0.
    summary.enqueuedCount = std::max<qint64>(0, enqueued - bookkeeping.totalJobsEnqueuedAtStart);
    summary.completedCount = std::max<qint64>(0, completed - bookkeeping.totalJobsCompletedAtStart);
    summary.failedCount = bookkeeping.failedCount;
    summary.skippedCount = bookkeeping.skippedCount;
    summary.cancelReason = cancelReason;
    summary.result = result;
    summary.failures = bookkeeping.failures;
    summary.stoppedBy = stoppedBy;
    // Copied out because the bookkeeping it is read from is destroyed two lines on. The run is
    // closed before the signal and the continuation go out, so code reached by either finds no
    // active run and can begin the next one without its state being wiped here.
    const Continuation<ExportRunSummary> continuation = bookkeeping.continuation;
    setActiveRunContext(std::nullopt);
    m_activeRunBookkeeping.reset();
    emit runCompleted(summary);
    continuation.resume(summary);
}

// Due only once no scan, waiting job or running job is left, so a manual run with several scans
// gets one summary at its end.
bool ExportRunLedger::isManualSummaryDue(qint64 generation) const
{
    return isCurrent(generation) && !hasExportWork() && m_manualRunFeedback
        && m_manualRunFeedback->generation == generation;
}

void ExportRunLedger::publishManualRunSummary(qint64 generation)
{
    if (!isManualSummaryDue(generation))
        return;
    m_records.publishPendingChanges();
    // Asked again because what the publication sets off is outside this method's control: new work
    // or a cancel would make the summary early or stale, and the feedback dereferenced next might
    // be gone.
    if (!isManualSummaryDue(generation))
        return;
    // Taken out before it is used, so a second call for the same run finds nothing and cannot show
    // the summary twice.
    const ManualRunFeedback feedback = *std::exchange(m_manualRunFeedback, std::nullopt);
    // The failed count needs no test of its own, as accountJob raises it only together with the
    // completed count.
    if (feedback.completedCount <= 0 && feedback.missingFileCount <= 0 && !feedback.failureMessage)
        return;
    m_progress.setManualSummary(ManualExportSummary{QUuid::createUuid(), feedback.completedCount, feedback.failedCount,
                                                    feedback.failureMessage, feedback.missingFileCount, false});
}

TaskHandle<void> ExportRunLedger::startPreparation(qint64 generation, std::function<Task<bool>()> operation)
{
    // Comes before the task exists, so that the system activity already covers the destination
    // check.
    beginRunActivity();
    const QUuid id = QUuid::createUuid();
    TaskHandle<void> task = spawn([self = QPointer<ExportRunLedger>(this), id, generation, operation] {
        return runPreparation(self, id, generation, operation);
    });
    // The entry has to be in place before endPreparation removes it; added afterwards, it would
    // keep the ledger preparing with no scan left.
    m_preparationTasks.insert(id, {generation, task});
    setIsPreparingExport(true);
    return task;
}

// Holds the ledger through a QPointer and tests it after each wait, since the ledger may be
// destroyed meanwhile. The operation is a by-value parameter, so it lives in the coroutine until
// its scan has ended. Its result is true when the scan was incomplete.
Task<void> ExportRunLedger::runPreparation(QPointer<ExportRunLedger> self, QUuid id, qint64 generation,
                                           std::function<Task<bool>()> operation)
{
    if (!self)
        co_return;
    auto check = self->m_destination.checkRootIdentity();
    const bool usable = co_await std::move(check);
    if (!self)
        co_return;
    // Stays true when the destination check fails, so a scan that did not run is treated as
    // incomplete.
    bool scanIncomplete = true;
    if (usable) {
        auto scan = operation();
        scanIncomplete = co_await std::move(scan);
    } else if (self->isCurrent(generation)) {
        // Also shows why a manual run stopped when the destination cannot export.
        self->destinationBecameUnavailable();
    }
    // After destinationBecameUnavailable the generation is already stale, so this only tidies up
    // the preparation and does not finish the run a second time.
    if (self)
        self->endPreparation(id, generation, scanIncomplete);
}

void ExportRunLedger::endPreparation(const QUuid& id, qint64 generation, bool scanIncomplete)
{
    // Removes nothing when a cancel has already cleared the map. The flag is then worked out from
    // what is left, so a stale scan that ends late does not switch it off while a newer one runs.
    m_preparationTasks.remove(id);
    setIsPreparingExport(!m_preparationTasks.isEmpty());
    if (isCurrent(generation)) {
        // With nothing queued there is no job whose end could close the run, so it fails here.
        // With jobs queued it goes on and is only marked, to be reported as failed at the end.
        if (scanIncomplete && m_queue.queueCount() == 0) {
            finishActiveRun(ExportRunResult::failed);
        } else {
            if (scanIncomplete)
                markScanIncomplete();
            m_queue.startProcessingIfNeeded();
        }
    }
    publishManualRunSummary(generation);
    // Last, because the idle test needs the run context cleared and the preparing flag updated.
    endRunActivityIfIdle();
}

void ExportRunLedger::beginRunActivity()
{
    // The flag makes repeated calls harmless: a second scan of the same run neither begins another
    // activity nor another measurement.
    if (std::exchange(m_holdsRunActivity, true))
        return;
    if (const std::shared_ptr<ExportMeasurements>& measurements = m_queue.measurements()) {
        // The run's source is read at this moment, so beginActiveRun has to come before the first
        // preparation for an automatic run to be measured as one.
        measurements->runBegin(isAutoSyncRunActive(), m_settings.convertHEICToJPEG());
        m_queue.runWatchdog().start();
    }
    m_runActivity->begin();
}

void ExportRunLedger::endRunActivity()
{
    if (!std::exchange(m_holdsRunActivity, false))
        return;
    if (const std::shared_ptr<ExportMeasurements>& measurements = m_queue.measurements()) {
        // The watchdog stops before the measurement it belongs to is ended, the reverse of the
        // order in beginRunActivity.
        m_queue.runWatchdog().stop();
        measurements->runEnd();
    }
    m_runActivity->end();
}

void ExportRunLedger::endRunActivityIfIdle()
{
    // The context is asked for as well as the work, so the activity is held through a moment when
    // a run is open but has nothing queued yet.
    if (!activeRunContext() && !hasExportWork())
        endRunActivity();
}

void ExportRunLedger::jobDidStart(const ExportJob& job)
{
    const std::optional<ExportPlacement>& current = m_progress.currentJobPlacement();
    // Consecutive jobs of one placement do not set the same placement again.
    if (!current || current->id != job.placement.id)
        m_progress.setCurrentJobPlacement(job.placement);
    m_currentJobAssetId = job.assetLocalIdentifier;
    // The variant of the previous job must not stay paired with the new asset, or a cancel would
    // revert the wrong record.
    m_currentJobVariant.reset();
    setActivePlacement(job.placement.id);
}

void ExportRunLedger::clearCurrentJob()
{
    m_currentJobAssetId.reset();
    m_currentJobVariant.reset();
}

void ExportRunLedger::setActivePlacement(const std::optional<QString>& placementId)
{
    // A copy, not a reference: the queue's own value changes in the call below, and the old id is
    // still needed for its refresh.
    const std::optional<QString> previous = m_queue.activePlacementId();
    if (previous == placementId)
        return;
    // Stored before the refreshes, so that both the placement left and the one entered are
    // refreshed under the new active id.
    m_queue.setActivePlacementId(placementId);
    if (previous)
        m_queue.refreshMonthState(*previous);
    if (placementId)
        m_queue.refreshMonthState(*placementId);
}

void ExportRunLedger::queueDidStopProcessing()
{
    clearCurrentJob();
    m_progress.setCurrentJobPlacement(std::nullopt);
    setActivePlacement(std::nullopt);
    m_progress.setCurrentAssetFilename(std::nullopt);
}

void ExportRunLedger::queueDidDrain()
{
    m_logger.info("Export queue drained");
    // The run is finished first, because endRunActivityIfIdle keeps the activity for as long as a
    // context is set.
    finishActiveRun(ExportRunResult::completed);
    publishManualRunSummary(m_queue.generation());
    endRunActivityIfIdle();
}

namespace {

// The line break keeps the two parts apart: without it, asset AB in placement C and asset A in
// placement BC would share one key.
QString failedJobKey(const QString& assetId, const ExportPlacement& placement)
{
    return assetId + u'\n' + placement.id;
}

} // namespace

// Taken before a job, so that accountJob can tell which signals were added while it ran.
ExportRunLedger::FailureSignalsMark ExportRunLedger::failureSignalsMark() const
{
    if (!m_manualRunFeedback)
        return {};
    return {m_manualRunFeedback->failureSignals, m_manualRunFeedback->namedFailureSignals};
}

void ExportRunLedger::accountJob(qint64 generation, const ExportJob& job, FailureSignalsMark before)
{
    if (!isCurrent(generation))
        return;
    ManualRunFeedback* feedback = manualRunFeedbackFor(generation);
    if (!feedback)
        return;
    ++feedback->completedCount;
    // Failures of several variants of one asset share a key, so the job counts as failed once.
    // Removing the key lets the same job start afresh if it is queued again.
    const bool named = feedback->failedJobs.remove(failedJobKey(job.assetLocalIdentifier, job.placement));
    // Named signals are taken out because they may belong to another job running at the same time.
    // From a mark of 3 signals, 2 of them named, to 5 and 3 now, this gives 2 minus 1, so one
    // unnamed failure marks this job as failed. At 4 and 3 it gives 0.
    const qint64 unnamed = (feedback->failureSignals - before.all) - (feedback->namedFailureSignals - before.named);
    if (named || unnamed > 0)
        ++feedback->failedCount;
}

void ExportRunLedger::updateRenderActivity(std::optional<RenderActivity> activity)
{
    // Posted rather than applied here, so the ledger is tested on the main thread when the update
    // arrives and may be gone by then.
    postToMainThread([self = QPointer<ExportRunLedger>(this), activity] {
        if (self)
            self->m_progress.setRenderActivity(activity);
    });
}

TaskHandle<void> ExportRunLedger::showEmptyRunMessage(const QString& message)
{
    // A background run shows no notice; the caller gets an invalid handle and a notice already
    // showing stays.
    if (activeRunContext() && activeRunContext()->visibility == ExportRunVisibility::background)
        return {};
    m_progress.setEmptyRunMessage(message);
    // The older notice's task must not clear the newer text. With one shown at 0 and another at 4,
    // it would wake at 6 and cut the second short.
    if (m_emptyRunMessageTask.isValid())
        std::exchange(m_emptyRunMessageTask, {}).cancel();
    m_emptyRunMessageTask = spawn([self = QPointer<ExportRunLedger>(this), clock = m_clock]() -> Task<void> {
        auto slept = clock->sleepFor(6.0);
        co_await std::move(slept);
        // A cancelled sleep ends here without touching the message, which by then may belong to a
        // newer notice.
        const bool cancelled = co_await isCancelled();
        if (!self || cancelled)
            co_return;
        self->m_progress.setEmptyRunMessage(std::nullopt);
        // Dropping its own handle keeps later calls from cancelling a task that is already
        // finishing.
        self->m_emptyRunMessageTask = {};
    });
    return m_emptyRunMessageTask;
}

void ExportRunLedger::clearEmptyRunMessage()
{
    m_progress.setEmptyRunMessage(std::nullopt);
    if (m_emptyRunMessageTask.isValid())
        std::exchange(m_emptyRunMessageTask, {}).cancel();
}

// Leaves the run context and bookkeeping alone: a caller with an open run has to call
// finishActiveRun afterwards. It also wipes the manual feedback, summary and counters, so a caller
// that needs any of them reads it before and sets its own summary after.
void ExportRunLedger::cancelCurrentExportAndClearQueue()
{
    // First, because the asset, variant and placement that name the unfinished record are reset
    // just below.
    if (m_currentJobAssetId && m_currentJobVariant && m_progress.currentJobPlacement())
        m_records.clearInProgressVariant(*m_currentJobAssetId, *m_progress.currentJobPlacement(), *m_currentJobVariant);
    clearCurrentJob();
    m_progress.setCurrentJobPlacement(std::nullopt);
    m_manualRunFeedback.reset();
    m_progress.setManualSummary(std::nullopt);
    // Before cancelAll, so that the running job already finds itself stale when it ends. Scans
    // still under way find the same in endPreparation and start nothing.
    m_queue.advanceGeneration();
    m_preparationTasks.clear();
    m_queue.cancelAll();
    m_queue.resetCounters();
    setIsPreparingExport(false);
    m_progress.setCurrentAssetFilename(std::nullopt);
    m_progress.setRenderActivity(std::nullopt);
    clearEmptyRunMessage();
    m_progress.setQueueWarningMessage(std::nullopt);
    endRunActivity();
    m_records.publishPendingChanges();
}

void ExportRunLedger::destinationDidChange()
{
    const ExportProgressBatch batch(m_progress);
    m_logger.info("Cancelling current export and clearing queue due to destination change");
    m_import.setPreviousBackupMissing(false);
    cancelCurrentExportAndClearQueue();
    finishActiveRun(ExportRunResult::cancelled, ExportCancelReason::userCancelled);
}

void ExportRunLedger::destinationBecameUnavailable()
{
    const ExportProgressBatch batch(m_progress);
    m_logger.info("Interrupting current export — destination unavailable");
    // With nothing under way, the summary on show belongs to an earlier run that ended by itself.
    // It is kept, since the cancel below would otherwise erase it.
    const bool idle = !activeRunContext() && !hasExportWork() && !m_manualRunFeedback;
    const std::optional<ManualExportSummary> kept
        = idle ? m_progress.manualSummary() : std::optional<ManualExportSummary>();
    // A manual run stopped by an unplugged drive shows why, as a failed check does.
    const bool showsUnreachable = m_manualRunFeedback && !m_destination.canExport();
    cancelCurrentExportAndClearQueue();
    m_progress.setManualSummary(showsUnreachable ? unreachableDestinationSummary() : kept);
    finishActiveRun(ExportRunResult::interrupted, ExportCancelReason::destinationUnavailable);
}

void ExportRunLedger::supersedeAutoRunForManualExport()
{
    const ExportProgressBatch batch(m_progress);
    m_logger.info("Superseding active auto-sync run for manual export");
    cancelCurrentExportAndClearQueue();
    finishActiveRun(ExportRunResult::superseded, ExportCancelReason::supersededByManualRun);
}

void ExportRunLedger::cancelAutomaticRun()
{
    const ExportProgressBatch batch(m_progress);
    if (!isAutoSyncRunActive())
        return;
    m_logger.info("Auto Export turned off; cancelling the automatic run");
    cancelCurrentExportAndClearQueue();
    finishActiveRun(ExportRunResult::cancelled, ExportCancelReason::userCancelled);
}

QString ExportRunLedger::stopMessage(AutoSyncFailureCategory category)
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

void ExportRunLedger::stopRun(AutoSyncFailureCategory category, std::optional<QString> message)
{
    const ExportProgressBatch batch(m_progress);
    if (!message)
        message = stopMessage(category);
    // Noted before the cancel, which resets the counters and the feedback that the summary is
    // built from.
    const qint64 enqueued = m_progress.totalJobsEnqueued();
    const qint64 completed = m_progress.totalJobsCompleted();
    std::optional<ManualExportSummary> summary;
    if (m_manualRunFeedback)
        summary = stoppedSummary(*m_manualRunFeedback, *message);
    cancelCurrentExportAndClearQueue();
    m_progress.setManualSummary(summary);
    const bool unavailable = category == AutoSyncFailureCategory::destinationUnavailable;
    // The one added is the job that stopped the run. With 10 completed at the start and 14 now,
    // the summary reports 5.
    finishActiveRun(unavailable ? ExportRunResult::interrupted : ExportRunResult::failed,
                    unavailable ? std::optional(ExportCancelReason::destinationUnavailable) : std::nullopt,
                    std::pair(enqueued, completed + 1), category);
}

void ExportRunLedger::stopForSignal(const ExportFailureSignal& signal)
{
    // Read before the run is stopped, so that the later check can tell whether the user has chosen
    // another folder since.
    const std::optional<QString> folder = m_destination.selectedFolderURL();
    static const QString inUse = storedErrorSignature(ExportDestinationError::inUse({}, std::nullopt));
    std::optional<QString> message;
    // The test for an empty description also guards the access to its first character.
    if (signal.errorSignature == inUse && !signal.localizedDescription.isEmpty()) {
        QString cause = signal.localizedDescription;
        // The description continues a sentence and brings its own full stop: "Folder is busy."
        // becomes "Export stopped: folder is busy. Start a new export when it has finished."
        cause[0] = cause[0].toLower();
        message = QStringLiteral("Export stopped: ") + cause + QStringLiteral(" Start a new export when it has finished.");
    }
    stopRun(signal.category, message);
    static const QString notAvailable = storedErrorSignature(ExportDestinationError::notAvailable());
    if (signal.errorSignature == notAvailable)
        reverifyDestination(folder);
}

void ExportRunLedger::reverifyDestination(std::optional<QString> folder)
{
    spawn([self = QPointer<ExportRunLedger>(this), folder]() -> Task<void> {
        // The check runs in a task of its own, and is dropped if the selected folder has changed
        // by the time that task starts.
        if (!self || self->m_destination.selectedFolderURL() != folder)
            co_return;
        auto verified = self->m_destination.verifyDestinationBeforeExport();
        co_await std::move(verified);
    });
}

void ExportRunLedger::stopForSaveFailure(qint64 generation, const std::exception& error)
{
    const ExportProgressBatch batch(m_progress);
    // A failure reported late by a cancelled run must not stop the one that replaced it.
    if (!isCurrent(generation))
        return;
    m_logger.error("Stopping export because progress could not be saved: %{private,mask.hash}s [%{public}s]",
                   describeError(error), errorSignature(error));
    std::optional<ManualExportSummary> summary;
    if (m_manualRunFeedback)
        summary = stoppedSummary(*m_manualRunFeedback, QString::fromUtf8(kSaveFailureMessage));
    const qint64 enqueued = m_progress.totalJobsEnqueued();
    // Includes the job whose progress could not be saved, as stopRun does. No category is passed
    // on, so the summary's stoppedBy stays empty.
    const qint64 completed = m_progress.totalJobsCompleted() + 1;
    cancelCurrentExportAndClearQueue();
    m_progress.setManualSummary(summary);
    finishActiveRun(ExportRunResult::failed, std::nullopt, std::pair(enqueued, completed));
}

void ExportRunLedger::stopForUnreachableDestination(const QString& root)
{
    const ExportProgressBatch batch(m_progress);
    // Noted first, because the feedback is gone once the run has been interrupted.
    const bool manual = m_manualRunFeedback.has_value();
    destinationBecameUnavailable();
    // destinationBecameUnavailable shows the reason only when the destination reports that it
    // cannot export. Here the caller has found it unreachable, so a manual run shows it whatever
    // that status says.
    if (manual)
        m_progress.setManualSummary(unreachableDestinationSummary());
    reverifyDestination(root);
}

// Both counts are 0, so this summary carries only the reason. A status without a message of its
// own falls back to the unreachable one.
ManualExportSummary ExportRunLedger::unreachableDestinationSummary() const
{
    const char* message = kDestinationUnreachableMessage;
    switch (m_destination.status()) {
    case ExportDestinationStatus::readOnly:
        message = kDestinationReadOnlyMessage;
        break;
    case ExportDestinationStatus::permissionRequired:
        message = kDestinationAccessMessage;
        break;
    case ExportDestinationStatus::notDirectory:
        message = kDestinationNotFolderMessage;
        break;
    default:
        break;
    }
    return {QUuid::createUuid(), 0, 0, QString::fromUtf8(message), 0, false};
}

void ExportRunLedger::commitVariantRecord(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                                          ExportVariant variant, const std::optional<QString>& lastError,
                                          const std::optional<ExportVariantReason>& reason, Date date)
{
    // Thrown rather than returned, so that the caller's store operation fails instead of going on
    // for a cancelled run; writeFailedRecord catches it.
    if (!isCurrent(generation))
        throw CancellationError();
    m_recordStoreRouter->markVariantFailed(assetId, placement, variant, lastError, reason, date);
}

bool ExportRunLedger::isRetryGated() const
{
    // Only an automatic run with a check installed is gated. In a manual run each variant is
    // eligible, including those that failed recently.
    return isAutoSyncRunActive() && m_autoSyncEligibilityCheck;
}

bool ExportRunLedger::isVariantEligible(const QString& assetId, const ExportPlacement& placement,
                                        ExportVariant variant, Date now) const
{
    return !isRetryGated() || m_autoSyncEligibilityCheck(assetId, placement, variant, now);
}

bool ExportRunLedger::isVariantEligible(const QString& assetId, const ExportPlacement& placement,
                                        ExportVariant variant) const
{
    return !isRetryGated() || m_autoSyncEligibilityCheck(assetId, placement, variant, m_clock->now());
}

void ExportRunLedger::countFailure(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                                   ExportVariant variant, const ExportFailureSignal& signal, Date failedAt)
{
    if (ManualRunFeedback* feedback = manualRunFeedbackFor(generation)) {
        // The two counts differ in unit: the bookkeeping counts failed variants, the feedback
        // failed jobs. Two failed variants of one asset in one placement add 2 to the run's
        // failedCount but leave a single key here.
        ++feedback->failureSignals;
        ++feedback->namedFailureSignals;
        feedback->failedJobs.insert(failedJobKey(assetId, placement));
    }
    // No generation is compared for the bookkeeping, so callers have to pass the current one, as
    // both in this class do.
    if (!m_activeRunBookkeeping)
        return;
    ++m_activeRunBookkeeping->failedCount;
    m_activeRunBookkeeping->failures.append(ExportRunFailureDetail{
        assetId, placement, variant, signal.category, signal.errorSignature, signal.localizedDescription, failedAt});
}

Task<void> ExportRunLedger::writeFailedRecord(qint64 generation, QString assetId, ExportPlacement placement,
                                              ExportVariant variant, QString lastError,
                                              std::optional<ExportVariantReason> reason, Date failedAt)
{
    try {
        auto cancelled = checkCancellation();
        co_await std::move(cancelled);
        // The generation is compared inside the store operation, so a cancel that comes before it
        // runs still keeps the record out. Capturing by reference holds because this coroutine
        // keeps its parameters alive until the write has been awaited.
        auto writing = m_recordStoreRouter->withRecordStore(storeScope(placement), [&](auto&) {
            commitVariantRecord(generation, assetId, placement, variant, lastError, reason, failedAt);
        });
        co_await std::move(writing);
    } catch (const std::exception&) {
        // A refused or failed write leaves the counts as they are.
    }
}

Task<ExportFailureSignal> ExportRunLedger::recordVariantFailure(QString assetId, ExportPlacement placement,
                                                                ExportVariant variant, std::exception_ptr error,
                                                                Date failedAt)
{
    // Refers into the exception that the error parameter keeps alive, so it stays valid across the
    // waits below.
    const std::exception& caught = caughtError(error);
    const ExportFailureSignal signal(caught);
    const bool editedUnavailable = dynamic_cast<const EditedResourceUnavailableError*>(&caught) != nullptr;
    // A cancelled job is neither counted nor recorded; the caller still gets the signal.
    if (co_await isCancelled())
        co_return signal;
    const qint64 generation = m_queue.generation();
    // Counted before the write, so the failure shows in the summary even when its record cannot be
    // saved.
    countFailure(generation, assetId, placement, variant, signal, failedAt);
    auto writing = writeFailedRecord(
        generation, assetId, placement, variant, signal.localizedDescription,
        editedUnavailable ? std::optional(ExportVariantReason::editedResourceUnavailable()) : std::nullopt, failedAt);
    co_await std::move(writing);
    co_return signal;
}

Task<void> ExportRunLedger::recordFailure(QString assetId, ExportPlacement placement, ExportVariant variant,
                                          ExportFailureSignal signal, std::optional<ExportVariantReason> reason,
                                          Date failedAt)
{
    // Unlike recordVariantFailure, this counts without asking for cancellation first; only the
    // write makes that check.
    const qint64 generation = m_queue.generation();
    countFailure(generation, assetId, placement, variant, signal, failedAt);
    auto writing = writeFailedRecord(generation, std::move(assetId), std::move(placement), variant,
                                     signal.localizedDescription, std::move(reason), failedAt);
    co_await std::move(writing);
}

bool ExportRunLedger::stopRunIfPhotosAccessWithdrawn()
{
    PhotoLibraryService& library = *m_photoLibrary;
    // Refreshed first, so that access withdrawn during the run is noticed. Limited access is
    // enough to go on.
    library.refreshAuthorizationStatus();
    const AuthorizationStatus status = library.authorizationStatus();
    if (status == AuthorizationStatus::authorized || status == AuthorizationStatus::limited)
        return false;
    const ExportProgressBatch batch(m_progress);
    // Noted before the cancel resets them, with no job added. True tells the caller that its work
    // is already cancelled and must not continue.
    const std::pair counts(m_progress.totalJobsEnqueued(), m_progress.totalJobsCompleted());
    cancelCurrentExportAndClearQueue();
    finishActiveRun(ExportRunResult::failed, std::nullopt, counts);
    return true;
}

} // namespace lv
