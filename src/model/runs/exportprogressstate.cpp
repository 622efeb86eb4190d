/*
 * Collects changes to export progress and publishes them as one consistent snapshot. Apart from
 * the job placement's, a setter ignores an equal value, otherwise stores it, emits its own signal
 * and asks schedulePresentation to publish now or after a short wait. Both ways end in
 * publishPresentation, which compares a fresh snapshot with the last one and emits until they
 * agree. Open batches hold publication back, and a generation number makes an overtaken timer do
 * nothing.
 */
#include "model/runs/exportprogressstate.h"

#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/async/systemclock.h"

#include <QPointer>

#include <utility>

namespace lv {

ExportProgressState::ExportProgressState(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

ExportProgressState::~ExportProgressState()
{
    cancelPendingPresentation();
}

void ExportProgressState::setManualSummary(const std::optional<ManualExportSummary>& summary)
{
    if (summary == m_manualSummary)
        return;
    m_manualSummary = summary;
    emit manualSummaryChanged();
    schedulePresentation(true);
}

void ExportProgressState::setTotalJobsEnqueued(qint64 count)
{
    if (count == m_totalJobsEnqueued)
        return;
    // Going from 0 to 5 or from 5 to 0 starts or ends a run and shows at once; 5 to 8 may wait.
    const bool crossesZero = (m_totalJobsEnqueued > 0) != (count > 0);
    m_totalJobsEnqueued = count;
    emit totalJobsEnqueuedChanged();
    schedulePresentation(crossesZero);
}

void ExportProgressState::setTotalJobsCompleted(qint64 count)
{
    if (count == m_totalJobsCompleted)
        return;
    m_totalJobsCompleted = count;
    emit totalJobsCompletedChanged();
    schedulePresentation(m_totalJobsEnqueued > 0 && m_totalJobsCompleted >= m_totalJobsEnqueued);
}

void ExportProgressState::setCurrentAssetFilename(const std::optional<QString>& filename)
{
    if (filename == m_currentAssetFilename)
        return;
    m_currentAssetFilename = filename;
    emit currentAssetFilenameChanged();
    schedulePresentation(false);
}

void ExportProgressState::setRenderActivity(const std::optional<RenderActivity>& activity)
{
    if (activity == m_renderActivity)
        return;
    m_renderActivity = activity;
    emit renderActivityChanged();
    schedulePresentation(false);
}

void ExportProgressState::setEmptyRunMessage(const std::optional<QString>& message)
{
    if (message == m_emptyRunMessage)
        return;
    m_emptyRunMessage = message;
    emit emptyRunMessageChanged();
    schedulePresentation(true);
}

void ExportProgressState::setQueueWarningMessage(const std::optional<QString>& message)
{
    if (message == m_queueWarningMessage)
        return;
    m_queueWarningMessage = message;
    emit queueWarningMessageChanged();
    schedulePresentation(true);
}

void ExportProgressState::setCurrentJobPlacement(const std::optional<ExportPlacement>& placement)
{
    // Placements compare by id: an equal one is still stored, silently.
    const bool changed = placement != m_currentJobPlacement;
    m_currentJobPlacement = placement;
    // No presentation is scheduled, as the snapshot leaves the placement out.
    if (changed)
        emit currentJobPlacementChanged();
}

void ExportProgressState::schedulePresentation(bool immediate)
{
    assertMainThread();
    // With 3 of 5 jobs done a change may wait; with none enqueued or 5 of 5 done it does not.
    const bool flush = immediate || m_totalJobsEnqueued == 0 || m_totalJobsCompleted >= m_totalJobsEnqueued;
    // Inside a batch the request is only noted; one urgent change makes the whole batch flush.
    if (m_sourceUpdateDepth > 0) {
        m_deferredChange = true;
        m_deferredFlush = m_deferredFlush || flush;
        return;
    }
    // The loop in publishPresentation takes a new snapshot after each signal and so picks this
    // change up.
    if (m_isPublishing)
        return;
    if (flush) {
        publishPresentation();
        return;
    }
    // The waiting task reads the sources at its deadline, so changes at 0, 0.05 and 0.15 s share
    // one publication at 0.2 s.
    if (m_pendingPresentation.isValid())
        return;
    const qint64 generation = ++m_presentationGeneration;
    const Date deadline = m_clock->now().addingSeconds(kCoalescingWindow);
    m_pendingPresentation = spawn([self = QPointer(this), clock = m_clock, deadline, generation]() -> Task<void> {
        co_await clock->sleepUntil(deadline);
        // By the time the sleep ends the object may be gone, or a newer publication may have moved
        // the generation on.
        if (!self || self->m_presentationGeneration != generation)
            co_return;
        // Dropped before publishing, so that cancelPendingPresentation does not cancel the task
        // that is running this code.
        self->m_pendingPresentation = {};
        self->publishPresentation();
    });
}

void ExportProgressState::publishPresentation()
{
    assertMainThread();
    if (m_sourceUpdateDepth >= 1) {
        m_deferredFlush = true;
        return;
    }
    if (m_isPublishing)
        return;
    // Outdates a waiting task even if its sleep has already ended when the cancel arrives.
    ++m_presentationGeneration;
    cancelPendingPresentation();
    m_isPublishing = true;
    // An observer may change a source while being told; publish until it settles.
    for (Presentation next = snapshot(); next != m_presentation; next = snapshot()) {
        m_presentation = std::move(next);
        emit presentationChanged();
    }
    m_isPublishing = false;
}

void ExportProgressState::beginSourceUpdate()
{
    ++m_sourceUpdateDepth;
}

void ExportProgressState::endSourceUpdate()
{
    Q_ASSERT(m_sourceUpdateDepth > 0);
    if (--m_sourceUpdateDepth > 0)
        return;
    // Both flags are reset before publishing, so a batch opened by an observer starts clean.
    const bool flush = std::exchange(m_deferredFlush, false);
    const bool change = std::exchange(m_deferredChange, false);
    if (flush)
        publishPresentation();
    else if (change)
        schedulePresentation(false);
}

void ExportProgressState::dismissSummary(const QUuid& id)
{
    if (!m_manualSummary || m_manualSummary->id != id)
        return;
    // Works on a copy, as setManualSummary needs a value that differs from the stored one to
    // notify.
    ManualExportSummary dismissed = *m_manualSummary;
    dismissed.isDismissed = true;
    setManualSummary(dismissed);
}

bool ExportProgressState::isSummaryVisible(const QUuid& id) const
{
    return m_manualSummary && m_manualSummary->id == id && !m_manualSummary->isDismissed;
}

ExportProgressState::Presentation ExportProgressState::snapshot() const
{
    return {m_manualSummary,  m_totalJobsEnqueued, m_totalJobsCompleted, m_currentAssetFilename,
            m_renderActivity, m_emptyRunMessage,   m_queueWarningMessage};
}

void ExportProgressState::cancelPendingPresentation()
{
    if (m_pendingPresentation.isValid())
        m_pendingPresentation.cancel();
    m_pendingPresentation = {};
}

} // namespace lv
