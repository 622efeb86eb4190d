#pragma once

#include "export/exportmeasurements.h"
#include "export/exportpausereason.h"
#include "export/exportrunwatchdog.h"
#include "export/monthqueuestate.h"
#include "model/runs/exportjob.h"
#include "pipeline/exportqueuecoordinating.h"
#include "platform/async/continuation.h"
#include "platform/async/mainloopactivityobserver.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"
#include "platform/core/logger.h"
#include "platform/core/observable.h"
#include "platform/core/signposter.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace lv {

// The month queue: export jobs worked off first in, first out, each in a main-thread
// task that calls back into the host. Up to the host's limit of jobs stage at once;
// each takes its turn to commit in queue order, and their ends complete in that order. Owns the run flags and
// counters, the per-placement queue states, pause and resume, the generation that
// makes the jobs of a cancelled run stale, the "ExportRun" interval and the run
// watchdog. A job equal to one waiting or running is not queued again. Every
// operation but the month-state accessors runs inside one progress batch of the
// host. Main thread.
class ExportQueueCoordinator : public ExportQueueCoordinating,
                               public std::enable_shared_from_this<ExportQueueCoordinator> {
    struct Passkey {};

public:
    using MonthQueueState = lv::MonthQueueState;

    // The export manager. Held weakly: without it the queue skips every callback.
    class Host {
    public:
        virtual ~Host() = default;
        // A scan still prepares jobs, so an empty queue does not end the run yet.
        virtual bool isPreparingExport() const = 0;
        // Exports one job taken at the given generation.
        virtual Task<void> runJob(ExportJob job, qint64 generation) = 0;
        // How many jobs may stage at once.
        virtual qsizetype stagingJobLimit() const { return 1; }
        virtual void pauseReasonDidChange(std::optional<ExportPauseReason> reason) = 0;
        // The job's turn to commit came: it is the current one from here.
        virtual void jobDidStart(const ExportJob& job) = 0;
        // Clears the current job's asset and variant after it ends.
        virtual void clearCurrentJob() = 0;
        virtual void queueDidStopProcessing() = 0;
        virtual void queueDidDrain() = 0;
        virtual void beginProgressUpdate() = 0;
        virtual void endProgressUpdate() = 0;
    };

    // What the "ExportRun" interval and the run watchdog go through.
    struct RunDiagnostics {
        Signposter& signposter;
        std::unique_ptr<MainLoopActivityObserver> activityObserver;
        ExportMeasurements::NanosecondClock uptime;
    };

    // The watchdog is enabled when a measurement log is given or watchdogEnabled holds.
    static std::shared_ptr<ExportQueueCoordinator> create(std::weak_ptr<Host> host,
        std::shared_ptr<ExportMeasurements> measurements, bool watchdogEnabled, RunDiagnostics diagnostics);
    ExportQueueCoordinator(Passkey, std::weak_ptr<Host> host, std::shared_ptr<ExportMeasurements> measurements,
        bool watchdogEnabled, RunDiagnostics diagnostics);
    ~ExportQueueCoordinator() override;

    // The process-wide signposter of category "Export.Run".
    static Signposter& runSignposter();

    bool isRunning() const { return m_isRunning.value(); }
    bool isPaused() const { return m_isPaused.value(); }
    // The waiting jobs, plus one while a job is being processed.
    qint64 queueCount() const { return m_queueCount.value(); }
    qint64 totalJobsEnqueued() const { return m_totalJobsEnqueued.value(); }
    qint64 totalJobsCompleted() const { return m_totalJobsCompleted.value(); }
    // Every write reaches the subscribers at once, equal values included.
    Observable<bool>& isRunningPublisher() { return m_isRunning; }
    Observable<bool>& isPausedPublisher() { return m_isPaused; }
    Observable<qint64>& queueCountPublisher() { return m_queueCount; }
    Observable<qint64>& totalJobsEnqueuedPublisher() { return m_totalJobsEnqueued; }
    Observable<qint64>& totalJobsCompletedPublisher() { return m_totalJobsCompleted; }

    std::optional<ExportPauseReason> pauseReason() const { return m_pauseReason; }
    const std::shared_ptr<ExportMeasurements>& measurements() const { return m_measurements; }
    // Started and stopped by the run lifecycle when a measurement log exists.
    ExportRunWatchdog& runWatchdog() { return m_runWatchdog; }

    // Written by the host as jobs start and stop.
    const std::optional<QString>& activePlacementId() const { return m_activePlacementId; }
    void setActivePlacementId(std::optional<QString> placementId);

    qint64 generation() const override { return m_generation; }
    // The one way the generation moves: the manager's cancel-and-clear and an
    // import's cancel call it.
    void advanceGeneration() { ++m_generation; }

    // Adds the jobs not equal to one waiting or running; does not start processing.
    void enqueue(const QList<ExportJob>& jobs);
    void startProcessingIfNeeded();
    void pause();
    void resume();
    // Called right after advanceGeneration(), so that the running job ends stale.
    void cancelAll();
    void resetCounters();

    // Kept for the rest of the queue's life once asked for.
    MonthQueueState* monthState(const QString& placementId);
    void refreshMonthState(const QString& placementId);

    // The waiting jobs held in the storage, and the jobs known as waiting or running.
    qsizetype storedJobCount() const { return qsizetype(m_jobStorage.size()); }
    qsizetype knownJobCount() const { return m_knownJobCount; }
    bool hasWaitingJobs() const { return !m_jobStorage.empty(); }
    // The waiting job that starts next, if any.
    std::optional<ExportJob> nextWaitingJob() const;
    // A job is being worked off, paused or not.
    bool isProcessing() const { return m_isProcessing; }
    // A cancelled job still finishing the file work it had begun.
    bool isWindingDown();

    // The ticket of the running job equal to `job`, or 0.
    quint64 runningJobTicket(const ExportJob& job) const;
    // Running jobs that stage their files: neither handed off, nor ended, nor waiting for their turn.
    qsizetype stagingJobCount() const;
    // The job's last commit waits for its group: the next job takes its turn to commit, and
    // one more may stage. Its end is still completed in queue order. Stale tickets are ignored.
    void handOffJob(quint64 ticket);
    // Resumes once every job started before this one handed off or ended; at once for a
    // ticket not running. Throws CancellationError when the queue was cancelled meanwhile.
    Task<void> awaitCommitTurn(quint64 ticket);
    // Jobs started before this one whose ends are not completed yet.
    bool hasEarlierRunningJobs(quint64 ticket) const;
    bool isStagingJob() const override { return stagingJobCount() > 0; }
    void setStagingEndedHandler(std::function<void()> handler) override { m_stagingEnded = std::move(handler); }

    std::shared_ptr<MeasurementJob> currentMeasurementJob() const override;
    bool isCurrent(const std::shared_ptr<MeasurementJob>& job) const override;
    std::shared_ptr<MeasurementStage> beginStage(const std::shared_ptr<MeasurementJob>& job) override;
    void endStage(const std::shared_ptr<MeasurementStage>& stage) override;
    void completion(const std::shared_ptr<MeasurementJob>& job) override;

private:
    class ProgressBatch;

    // A waiting job; its placement is kept once in m_placements.
    struct StoredJob {
        QString assetLocalIdentifier;
        quint32 placement = 0;
        ExportSettingsSnapshot settings;
    };
    // What makes jobs of one placement id equal.
    struct JobKey {
        QString assetLocalIdentifier;
        ExportSettingsSnapshot settings;
        friend bool operator==(const JobKey&, const JobKey&) = default;
        friend size_t qHash(const JobKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.assetLocalIdentifier, key.settings);
        }
    };
    struct QueuedPlacement {
        ExportPlacement placement;
        quint32 idNumber = 0;
    };

    // A started job, kept until its end is completed in queue order.
    struct RunningJob {
        quint64 ticket = 0;
        ExportJob job;
        TaskHandle<void> task;
        bool ended = false;
        bool handedOff = false;
        bool hasTurn = false;
        // Resumed when the turn comes.
        std::optional<Continuation<void>> turnWaiter;

        bool isActive() const { return !ended && !handedOff; }
    };
    // Jobs whose commits wait in a group at once; more wait for the oldest to end.
    static constexpr qsizetype kMaximumRunningJobs = 128;

    static Task<void> runJobTask(std::weak_ptr<ExportQueueCoordinator> weakQueue, std::weak_ptr<Host> weakHost,
        ExportJob job, qint64 generation, quint64 ticket);

    bool isHostPreparing() const;
    void startProcessing();
    void processNext();
    bool startNextJob();
    qsizetype activeJobCount() const;
    qsizetype stagingJobLimit() const;
    RunningJob* runningJob(quint64 ticket);
    // Gives the turn to the oldest job that has not handed off; false when the queue moved on meanwhile.
    bool passTurn();
    void resumeTurnWaiters();
    void jobEnded(quint64 ticket, qint64 generation);
    // Tells the handler when no job stages any longer.
    void noteStagingEnded();
    void completeJob(const ExportJob& job);
    quint32 placementIndex(const ExportPlacement& placement, std::optional<quint32> previous);
    void forgetJob(const ExportJob& job);
    void clearJobs();
    void stopProcessing();
    void drain();
    void clearPauseUnlessPreparing();
    void setPauseReason(ExportPauseReason reason);
    void clearPauseReason();
    void setRunning(bool running);
    void recomputeQueueCount();
    void clearQueuedCounts();
    void refreshAllMonthStatesIfMoved(qint64 notedRevision);
    MonthQueueState::Snapshot snapshotFor(const QString& placementId) const;

    std::weak_ptr<Host> m_host;
    std::shared_ptr<ExportMeasurements> m_measurements;
    Signposter& m_signposter;
    Logger m_logger;
    Observable<bool> m_isRunning{false};
    Observable<bool> m_isPaused{false};
    Observable<qint64> m_queueCount{0};
    Observable<qint64> m_totalJobsEnqueued{0};
    Observable<qint64> m_totalJobsCompleted{0};
    std::optional<ExportPauseReason> m_pauseReason;
    std::optional<SignpostIntervalState> m_runInterval;
    ExportRunWatchdog m_runWatchdog;
    qint64 m_generation = 0;
    // Grows block by block: a long queue is never copied whole.
    std::deque<StoredJob> m_jobStorage;
    // By the number of a placement id: that of its first placement queued. One set
    // per id keeps each set's growth small.
    QHash<quint32, QSet<JobKey>> m_knownJobs;
    qsizetype m_knownJobCount = 0;
    std::vector<QueuedPlacement> m_placements;
    QHash<QString, quint32> m_latestPlacementById;
    std::unordered_map<QString, std::unique_ptr<MonthQueueState>> m_monthStates;
    std::optional<QString> m_activePlacementId;
    qint64 m_placementRevision = 0;
    bool m_isProcessing = false;
    // Started jobs in queue order; their ends are completed from the front.
    std::deque<RunningJob> m_runningJobs;
    quint64 m_lastTicket = 0;
    std::function<void()> m_stagingEnded;
    std::vector<TaskHandle<void>> m_cancelledTasks;
    QHash<QString, qint64> m_queuedCountsByPlacementId;
    QSet<QString> m_placementsToRefresh;
};

} // namespace lv
