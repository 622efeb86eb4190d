/*
 * Plays the host of an ExportQueueCoordinator and writes its callbacks as lines of text, so that a
 * test can compare their exact order. runJob is the job itself: depending on the flags it calls a
 * hook, awaits its turn to commit and then sleeps on the manual clock. The test must set `queue`
 * before the first job starts, because the running job and the placement updates go back to the
 * coordinator through it.
 */
#pragma once

#include "export/exportqueuecoordinator.h"
#include "platform/core/error.h"
#include "platform/async/manualclock.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace lv::test {

// A host that writes every call into a trace and keeps the queue's active
// placement as the export manager does. A held host keeps each job running
// until the clock moves on by a second.
class RecordingQueueHost : public ExportQueueCoordinator::Host {
public:
    bool isPreparingExport() const override { return preparing; }

    Task<void> runJob(ExportJob job, qint64 generation) override
    {
        trace << QStringLiteral("runJob %1 g%2 left=%3")
                     .arg(job.assetLocalIdentifier)
                     .arg(generation)
                     .arg(queue.lock()->queueCount());
        if (onRunJob)
            onRunJob(job);
        if (awaitsTurn) {
            // The queue is not held while the job waits.
            Task<void> turn = [this, &job] {
                // The strong pointer ends with this lambda. Held across the co_await below, it
                // would keep the coordinator alive for as long as the job waits.
                const std::shared_ptr<ExportQueueCoordinator> coordinator = queue.lock();
                return coordinator->awaitCommitTurn(coordinator->runningJobTicket(job));
            }();
            try {
                co_await std::move(turn);
            } catch (const CancellationError&) {
                trace << QStringLiteral("turn cancelled %1").arg(job.assetLocalIdentifier);
                // Rethrown so that the job itself ends as cancelled, without tracing a turn or
                // sleeping on the clock.
                throw;
            }
            trace << QStringLiteral("turn %1").arg(job.assetLocalIdentifier);
        }
        if (hold)
            co_await clock.sleepFor(1);
    }

    qsizetype stagingJobLimit() const override { return stagingLimit; }

    void pauseReasonDidChange(std::optional<ExportPauseReason> reason) override
    {
        trace << (reason ? QStringLiteral("pauseReason user") : QStringLiteral("pauseReason none"));
    }

    void jobDidStart(const ExportJob& job) override
    {
        trace << QStringLiteral("jobDidStart %1").arg(job.assetLocalIdentifier);
        setActivePlacement(job.placement.id);
    }

    void clearCurrentJob() override { trace << QStringLiteral("clearCurrentJob"); }

    void queueDidStopProcessing() override
    {
        trace << QStringLiteral("queueDidStopProcessing");
        setActivePlacement(std::nullopt);
    }

    void queueDidDrain() override { trace << QStringLiteral("queueDidDrain"); }
    // The brackets show in the trace which calls fall inside one progress update.
    void beginProgressUpdate() override { trace << QStringLiteral("["); }
    void endProgressUpdate() override { trace << QStringLiteral("]"); }

    QStringList trace;
    bool preparing = false;
    bool hold = false;
    // Each job awaits its turn to commit after its onRunJob, and traces it.
    bool awaitsTurn = false;
    qsizetype stagingLimit = 1;
    ManualClock clock;
    std::function<void(const ExportJob&)> onRunJob;
    std::weak_ptr<ExportQueueCoordinator> queue;

private:
    // The new id is set before either refresh, so both months are refreshed with the change
    // already made. Going from placement X to Y refreshes X and then Y, a second job in the same
    // placement refreshes nothing, and stopping refreshes only the one left behind.
    void setActivePlacement(const std::optional<QString>& placementId)
    {
        const std::shared_ptr<ExportQueueCoordinator> coordinator = queue.lock();
        const std::optional<QString> previous = coordinator->activePlacementId();
        if (previous == placementId)
            return;
        coordinator->setActivePlacementId(placementId);
        if (previous)
            coordinator->refreshMonthState(*previous);
        if (placementId)
            coordinator->refreshMonthState(*placementId);
    }
};

} // namespace lv::test
