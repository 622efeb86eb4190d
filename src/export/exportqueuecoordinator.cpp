/*
 * Keeps a first-in, first-out queue of export jobs, starts several side by side within the host's
 * limit, and lets them commit one after another in start order. Waiting jobs are stored compactly
 * against a shared placement table; starting one moves it to the running list and spawns a task
 * that calls the host. When that task ends or the job is handed off, the turn passes on and
 * further jobs are started. Public operations run on the main thread inside a progress batch of
 * the host, and per-placement counts are published through month states once an operation has
 * moved them.
 */
#include "export/exportqueuecoordinator.h"

#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/core/error.h"
#include "platform/core/loggingsignposter.h"

#include <algorithm>
#include <tuple>

namespace lv {

namespace {
const QString kExportRun = QStringLiteral("ExportRun");

// Placements equal as values, not only by id, so that a job keeps the placement it
// was planned with.
bool samePlacement(const ExportPlacement& a, const ExportPlacement& b)
{
    // std::tie compares the fields by reference, so no strings are copied for a check made for
    // each enqueued job.
    return std::tie(a.kind, a.id, a.displayName, a.collectionLocalIdentifier, a.relativePath, a.createdAt)
        == std::tie(b.kind, b.id, b.displayName, b.collectionLocalIdentifier, b.relativePath, b.createdAt);
}
} // namespace

// Brackets one queue operation for the host, if it still exists.
class ExportQueueCoordinator::ProgressBatch {
public:
    // Locks the host once and keeps it alive for the batch, so the begin and the end reach the
    // same object even if its other owners let go in between.
    explicit ProgressBatch(const std::weak_ptr<Host>& host)
        : m_host(host.lock())
    {
        if (m_host)
            m_host->beginProgressUpdate();
    }
    // A copy would end the same update twice.
    ProgressBatch(const ProgressBatch&) = delete;
    ProgressBatch& operator=(const ProgressBatch&) = delete;
    ~ProgressBatch()
    {
        if (m_host)
            m_host->endProgressUpdate();
    }

private:
    std::shared_ptr<Host> m_host;
};

std::shared_ptr<ExportQueueCoordinator> ExportQueueCoordinator::create(std::weak_ptr<Host> host,
    std::shared_ptr<ExportMeasurements> measurements, bool watchdogEnabled, RunDiagnostics diagnostics)
{
    return std::make_shared<ExportQueueCoordinator>(Passkey{}, std::move(host), std::move(measurements),
        watchdogEnabled, std::move(diagnostics));
}

// The watchdog's initializers read the member m_measurements, as the parameter has been moved from
// by then; that member must therefore stay declared before m_runWatchdog. A measurement log turns
// the watchdog on even when watchdogEnabled is false.
ExportQueueCoordinator::ExportQueueCoordinator(Passkey, std::weak_ptr<Host> host,
    std::shared_ptr<ExportMeasurements> measurements, bool watchdogEnabled, RunDiagnostics diagnostics)
    : m_host(std::move(host))
    , m_measurements(std::move(measurements))
    , m_signposter(diagnostics.signposter)
    , m_logger(QStringLiteral("ExportQueueCoordinator"))
    , m_runWatchdog(watchdogEnabled || m_measurements, m_measurements, std::move(diagnostics.activityObserver),
          std::move(diagnostics.uptime))
{
}

ExportQueueCoordinator::~ExportQueueCoordinator()
{
    // Jobs still suspended in awaitCommitTurn get a CancellationError; otherwise nothing would
    // resume them once the queue is gone.
    resumeTurnWaiters();
}

Signposter& ExportQueueCoordinator::runSignposter()
{
    static LoggingSignposter signposter(QStringLiteral("Export.Run"));
    return signposter;
}

// Adds the jobs that are not yet waiting or running and leaves starting them to
// startProcessingIfNeeded. A job is known by its asset and settings within a placement id, and
// stays known until it completes, so queueing it again while it runs is skipped too.
void ExportQueueCoordinator::enqueue(const QList<ExportJob>& jobs)
{
    assertMainThread();
    ProgressBatch batch(m_host);
    const qint64 notedRevision = m_placementRevision;
    qint64 added = 0;
    QHash<quint32, qint64> addedByPlacement;
    std::optional<quint32> placement;
    for (const ExportJob& job : jobs) {
        placement = placementIndex(job.placement, placement);
        // Keyed by idNumber rather than by table index, so that two versions of a placement with
        // the same id share one set of known jobs.
        QSet<JobKey>& known = m_knownJobs[m_placements[*placement].idNumber];
        // QSet::insert does not tell whether the value was new, so the size before and after
        // decides.
        const qsizetype knownBefore = known.size();
        known.insert({job.assetLocalIdentifier, job.settings});
        if (known.size() == knownBefore)
            continue;
        ++m_knownJobCount;
        m_jobStorage.push_back({job.assetLocalIdentifier, *placement, job.settings});
        ++addedByPlacement[*placement];
        ++added;
    }
    // Counts are gathered per table entry and added up per id here, as several entries can carry
    // the same id. This spares a string lookup for each job.
    for (auto count = addedByPlacement.cbegin(); count != addedByPlacement.cend(); ++count) {
        const QString& placementId = m_placements[count.key()].placement.id;
        m_queuedCountsByPlacementId[placementId] += count.value();
        m_placementsToRefresh.insert(placementId);
    }
    if (added < jobs.size())
        m_logger.debug("Skipped %lld jobs already queued or running", qint64(jobs.size() - added));
    if (added > 0) {
        ++m_placementRevision;
        m_totalJobsEnqueued.set(m_totalJobsEnqueued.value() + added);
    }
    recomputeQueueCount();
    refreshAllMonthStatesIfMoved(notedRevision);
}

// The placement's entry in m_placements, added when no equal one is known; the
// previous job's entry is tried first, as jobs come grouped by placement.
quint32 ExportQueueCoordinator::placementIndex(const ExportPlacement& placement, std::optional<quint32> previous)
{
    // The chain of lookups ends in a new entry when a known id comes with changed values. Example:
    // "a" is entry 0 and "b" entry 1; a renamed "a" becomes entry 2 but keeps idNumber 0. Jobs
    // queued earlier still point to entry 0 and so keep the old name.
    if (previous && samePlacement(m_placements[*previous].placement, placement))
        return *previous;
    const auto latest = m_latestPlacementById.constFind(placement.id);
    if (latest != m_latestPlacementById.cend() && samePlacement(m_placements[*latest].placement, placement))
        return *latest;
    const auto index = quint32(m_placements.size());
    const quint32 idNumber = latest != m_latestPlacementById.cend() ? m_placements[*latest].idNumber : index;
    m_placements.push_back({placement, idNumber});
    m_latestPlacementById.insert(placement.id, index);
    return index;
}

// Gives a copy of the front job and leaves the queue unchanged.
std::optional<ExportJob> ExportQueueCoordinator::nextWaitingJob() const
{
    if (m_jobStorage.empty())
        return std::nullopt;
    const StoredJob& stored = m_jobStorage.front();
    return ExportJob{stored.assetLocalIdentifier, m_placements[stored.placement].placement, stored.settings};
}

void ExportQueueCoordinator::startProcessingIfNeeded()
{
    assertMainThread();
    ProgressBatch batch(m_host);
    startProcessing();
}

void ExportQueueCoordinator::startProcessing()
{
    // While processing, new jobs need no start here: the next handOffJob or jobEnded picks them up
    // through processNext.
    if (m_isProcessing)
        return;
    // With nothing to do, the host still hears of a drain, unless it is preparing an export and
    // may yet queue jobs.
    if (!hasWaitingJobs()) {
        clearPauseUnlessPreparing();
        const std::shared_ptr<Host> host = m_host.lock();
        if (host && !host->isPreparingExport())
            host->queueDidDrain();
        return;
    }
    if (isPaused())
        return;
    // Set before the first job starts, because recomputeQueueCount counts running jobs only while
    // this flag is on.
    m_isProcessing = true;
    setRunning(true);
    processNext();
}

void ExportQueueCoordinator::processNext()
{
    // Two bounds apply: active jobs against the host's limit, which is asked anew on each pass,
    // and all running jobs, including those handed off but not yet ended, against the fixed
    // maximum.
    while (activeJobCount() < stagingJobLimit() && qsizetype(m_runningJobs.size()) < kMaximumRunningJobs) {
        if (!startNextJob())
            return;
    }
}

// Whether a job started, so that one more may.
bool ExportQueueCoordinator::startNextJob()
{
    const qint64 notedRevision = m_placementRevision;
    if (!hasWaitingJobs()) {
        // The drain, and with it the run's summary, waits for every started job's end.
        if (!m_runningJobs.empty())
            return false;
        clearPauseUnlessPreparing();
        drain();
        return false;
    }
    if (isPaused()) {
        // A pause lets started jobs finish. Processing stops only when the last of them has left
        // the list and this function is reached again.
        if (!m_runningJobs.empty())
            return false;
        stopProcessing();
        m_logger.info("Queue paused; not starting next job");
        return false;
    }
    const qint64 generation = m_generation;
    StoredJob& stored = m_jobStorage.front();
    // The identifier is moved out of the stored entry, which is removed right after; the placement
    // is copied, as other waiting jobs may share its table entry.
    ExportJob job{std::move(stored.assetLocalIdentifier), m_placements[stored.placement].placement, stored.settings};
    m_jobStorage.pop_front();
    ++m_placementRevision;
    m_placementsToRefresh.insert(job.placement.id);
    const auto count = m_queuedCountsByPlacementId.find(job.placement.id);
    // Entries that reach zero are removed, and snapshotFor reads a missing one as 0. The entry can
    // be absent already, since resetCounters clears the counts while jobs may still be waiting.
    if (count != m_queuedCountsByPlacementId.end() && --*count < 1)
        m_queuedCountsByPlacementId.erase(count);
    // Tickets rise with each start, so the running list is ordered by ticket. 0 stands for no
    // ticket in runningJobTicket and hasEarlierRunningJobs.
    const quint64 ticket = ++m_lastTicket;
    m_runningJobs.push_back({ticket, job, {}, false, false, false, std::nullopt});
    // Done before the task is spawned, so a job with no active job ahead of it already has its
    // turn when its body begins and awaitCommitTurn returns at once.
    if (!passTurn())
        return false;
    recomputeQueueCount();
    if (m_generation != generation)
        return false;
    // The task captures weak pointers, so a running job does not keep the queue alive.
    m_runningJobs.back().task = spawn([weakQueue = weak_from_this(), weakHost = m_host, job, generation, ticket] {
        return runJobTask(weakQueue, weakHost, job, generation, ticket);
    });
    refreshAllMonthStatesIfMoved(notedRevision);
    return true;
}

qsizetype ExportQueueCoordinator::activeJobCount() const
{
    return std::count_if(m_runningJobs.cbegin(), m_runningJobs.cend(),
                         [](const RunningJob& running) { return running.isActive(); });
}

// Unlike activeJobCount, leaves out jobs that are suspended waiting for their turn.
qsizetype ExportQueueCoordinator::stagingJobCount() const
{
    return std::count_if(m_runningJobs.cbegin(), m_runningJobs.cend(),
                         [](const RunningJob& running) { return running.isActive() && !running.turnWaiter; });
}

qsizetype ExportQueueCoordinator::stagingJobLimit() const
{
    const std::shared_ptr<Host> host = m_host.lock();
    // At least 1, even if the host reports 0 or is gone, so that the queue can still move on.
    return host ? std::max<qsizetype>(host->stagingJobLimit(), 1) : 1;
}

ExportQueueCoordinator::RunningJob* ExportQueueCoordinator::runningJob(quint64 ticket)
{
    for (RunningJob& running : m_runningJobs) {
        if (running.ticket == ticket)
            return &running;
    }
    return nullptr;
}

quint64 ExportQueueCoordinator::runningJobTicket(const ExportJob& job) const
{
    // Searched from the newest start backwards. Placements are compared by id alone, so a changed
    // name or path still finds the job.
    for (auto running = m_runningJobs.crbegin(); running != m_runningJobs.crend(); ++running) {
        const ExportJob& started = running->job;
        if (started.assetLocalIdentifier == job.assetLocalIdentifier && started.placement.id == job.placement.id
            && started.settings == job.settings)
            return running->ticket;
    }
    return 0;
}

bool ExportQueueCoordinator::hasEarlierRunningJobs(quint64 ticket) const
{
    // The front job has the lowest ticket, so checking it is enough. Ticket 0 means a job that is
    // not running, for which every running job counts as earlier.
    return !m_runningJobs.empty() && (ticket == 0 || m_runningJobs.front().ticket < ticket);
}

// Gives the commit turn to the first active job, if it does not have it yet, tells the host that
// this job starts, and wakes it if it was waiting. Returns false when the generation changed
// during the host call; callers then start nothing more.
bool ExportQueueCoordinator::passTurn()
{
    const auto next = std::find_if(m_runningJobs.begin(), m_runningJobs.end(),
                                   [](const RunningJob& running) { return running.isActive(); });
    if (next == m_runningJobs.end() || next->hasTurn)
        return true;
    next->hasTurn = true;
    // The job and its waiter are taken out before the host is called, so that nothing after the
    // call depends on the list entry.
    const ExportJob job = next->job;
    std::optional<Continuation<void>> waiter = std::exchange(next->turnWaiter, std::nullopt);
    const qint64 generation = m_generation;
    if (const std::shared_ptr<Host> host = m_host.lock())
        host->jobDidStart(job);
    const bool current = m_generation == generation;
    // The waiter has left the list, so it must be resumed here one way or the other; its coroutine
    // would stay suspended otherwise.
    if (waiter && current)
        waiter->resume();
    else if (waiter)
        waiter->resumeThrowing(std::make_exception_ptr(CancellationError()));
    return current;
}

// Suspends a job until all active jobs started before it have ended or been handed off. Returns at
// once for an unknown ticket or a job that has its turn, and throws CancellationError when the
// waiters are cancelled.
Task<void> ExportQueueCoordinator::awaitCommitTurn(quint64 ticket)
{
    assertMainThread();
    RunningJob* running = runningJob(ticket);
    if (!running || running->hasTurn)
        co_return;
    Task<void> waiting = withCheckedContinuation<void>(
        [this, running](Continuation<void> turn) {
            running->turnWaiter = std::move(turn);
            // A waiting job no longer counts as staging, so this may have been the last one that
            // did.
            noteStagingEnded();
        },
        QStringLiteral("ExportQueueCoordinator::awaitCommitTurn"));
    co_await std::move(waiting);
}

// Wakes each waiter with a CancellationError. The exchange empties the slot first, so no
// continuation is resumed twice.
void ExportQueueCoordinator::resumeTurnWaiters()
{
    for (RunningJob& running : m_runningJobs) {
        if (std::optional<Continuation<void>> waiter = std::exchange(running.turnWaiter, std::nullopt))
            waiter->resumeThrowing(std::make_exception_ptr(CancellationError()));
    }
}

// The body of one job's task. It is static and locks the queue only before and after the host's
// work, so the queue can be destroyed while a job is suspended; the host, in contrast, is held
// until runJob returns.
Task<void> ExportQueueCoordinator::runJobTask(std::weak_ptr<ExportQueueCoordinator> weakQueue,
    std::weak_ptr<Host> weakHost, ExportJob job, qint64 generation, quint64 ticket)
{
    std::weak_ptr<ExportMeasurements> weakMeasurements;
    std::shared_ptr<ExportMeasurements::Job> measured;
    if (const std::shared_ptr<ExportQueueCoordinator> queue = weakQueue.lock();
        !queue || queue->m_generation != generation) {
        co_return;
    } else if (queue->m_measurements) {
        weakMeasurements = queue->m_measurements;
        // Null while another job is being measured, so of several jobs running side by side some
        // go without a measurement.
        measured = queue->m_measurements->jobBegin(job.assetLocalIdentifier);
    }
    if (const std::shared_ptr<Host> host = weakHost.lock()) {
        // A job that throws still completes, so that the queue goes on.
        try {
            // Cancellation is swallowed silently and other standard exceptions are logged; both go
            // on to jobEnd and jobEnded below.
            co_await host->runJob(job, generation);
        } catch (const CancellationError&) {
        } catch (const std::exception& error) {
            Logger(QStringLiteral("ExportQueueCoordinator")).error("Export job ended with an error: %{public}s",
                QString::fromUtf8(error.what()));
        }
    }
    if (const std::shared_ptr<ExportMeasurements> measurements = weakMeasurements.lock(); measured && measurements)
        measurements->jobEnd(measured);
    if (const std::shared_ptr<ExportQueueCoordinator> queue = weakQueue.lock())
        queue->jobEnded(ticket, generation);
}

// Called when a job no longer needs its staging place though its task still runs. It stays in the
// running list until it ends, while the turn and a free place go to later jobs.
void ExportQueueCoordinator::handOffJob(quint64 ticket)
{
    assertMainThread();
    RunningJob* running = runningJob(ticket);
    if (!running || !running->isActive())
        return;
    running->handedOff = true;
    ProgressBatch batch(m_host);
    if (passTurn())
        processNext();
    noteStagingEnded();
}

void ExportQueueCoordinator::jobEnded(quint64 ticket, qint64 generation)
{
    if (m_generation != generation)
        return;
    if (RunningJob* running = runningJob(ticket))
        running->ended = true;
    ProgressBatch batch(m_host);
    // Jobs complete in start order. If tickets 4 and 5 run and 5 ends first, it stays in the list
    // marked as ended; when 4 ends, both are completed in this loop.
    while (!m_runningJobs.empty() && m_runningJobs.front().ended) {
        const ExportJob job = std::move(m_runningJobs.front().job);
        m_runningJobs.pop_front();
        completeJob(job);
    }
    if (passTurn())
        processNext();
    noteStagingEnded();
}

void ExportQueueCoordinator::noteStagingEnded()
{
    // Can be called several times in a row with nothing staging, so the callback has to bear
    // repeated calls.
    if (stagingJobCount() == 0 && m_stagingEnded)
        m_stagingEnded();
}

// Counts a job as completed whether it succeeded or threw. The host's current job is cleared only
// once no other job is running.
void ExportQueueCoordinator::completeJob(const ExportJob& job)
{
    forgetJob(job);
    if (const std::shared_ptr<Host> host = m_host.lock(); host && m_runningJobs.empty())
        host->clearCurrentJob();
    m_totalJobsCompleted.set(m_totalJobsCompleted.value() + 1);
}

// The placements stay while any job is known, as the running job's key needs its
// placement's number.
void ExportQueueCoordinator::forgetJob(const ExportJob& job)
{
    // The latest entry serves for older versions of the placement as well, since all entries of
    // one id share their idNumber.
    const auto latest = m_latestPlacementById.constFind(job.placement.id);
    if (latest != m_latestPlacementById.cend()) {
        const auto known = m_knownJobs.find(m_placements[*latest].idNumber);
        if (known != m_knownJobs.end() && known->remove({job.assetLocalIdentifier, job.settings}))
            --m_knownJobCount;
    }
    if (m_knownJobCount == 0)
        clearJobs();
}

// Stored jobs refer to placements by index, so both are emptied together; clearing the table alone
// would leave those indexes dangling.
void ExportQueueCoordinator::clearJobs()
{
    m_jobStorage.clear();
    m_knownJobs.clear();
    m_knownJobCount = 0;
    m_placements.clear();
    m_latestPlacementById.clear();
}

// The flag goes down before the count is recomputed, so that the count falls back to the waiting
// jobs alone.
void ExportQueueCoordinator::stopProcessing()
{
    m_isProcessing = false;
    setRunning(false);
    if (const std::shared_ptr<Host> host = m_host.lock())
        host->queueDidStopProcessing();
    recomputeQueueCount();
}

void ExportQueueCoordinator::drain()
{
    // Stopping comes first, so the host finds an idle queue in queueDidDrain.
    stopProcessing();
    m_logger.info("Export queue drained");
    if (const std::shared_ptr<Host> host = m_host.lock())
        host->queueDidDrain();
}

// A pause with nothing left to wait for would hold an empty queue for good; only a
// scan that may still queue jobs keeps it.
void ExportQueueCoordinator::clearPauseUnlessPreparing()
{
    if (!isPaused() || isHostPreparing())
        return;
    m_isPaused.set(false);
    clearPauseReason();
    m_logger.info("Export queue pause cleared: nothing is left to export");
}

bool ExportQueueCoordinator::isHostPreparing() const
{
    const std::shared_ptr<Host> host = m_host.lock();
    return host && host->isPreparingExport();
}

// Holds back further starts only; jobs already running are left to finish.
void ExportQueueCoordinator::pause()
{
    assertMainThread();
    ProgressBatch batch(m_host);
    setPauseReason(ExportPauseReason::user);
    m_logger.info("Export queue paused");
}

void ExportQueueCoordinator::resume()
{
    assertMainThread();
    ProgressBatch batch(m_host);
    if (!isPaused())
        return;
    m_isPaused.set(false);
    clearPauseReason();
    m_logger.info("Export queue resumed");
    // Returns without effect if jobs from before the pause are still running, as processing never
    // stopped then. The next job to be handed off or to end continues the queue.
    startProcessing();
}

void ExportQueueCoordinator::setPauseReason(ExportPauseReason reason)
{
    // The host hears of a pause only when the reason changes, so pausing twice notifies it once.
    if (m_pauseReason != reason) {
        m_pauseReason = reason;
        if (const std::shared_ptr<Host> host = m_host.lock())
            host->pauseReasonDidChange(reason);
    }
    m_isPaused.set(true);
}

void ExportQueueCoordinator::clearPauseReason()
{
    if (!m_pauseReason)
        return;
    m_pauseReason.reset();
    if (const std::shared_ptr<Host> host = m_host.lock())
        host->pauseReasonDidChange(std::nullopt);
}

// Whether tasks cancelled by cancelAll are still finishing. Finished handles are dropped on each
// call, which is why it is not const.
bool ExportQueueCoordinator::isWindingDown()
{
    std::erase_if(m_cancelledTasks, [](const TaskHandle<void>& task) { return task.isFinished(); });
    return !m_cancelledTasks.empty();
}

// Drops waiting and running jobs alike and lifts a pause, but leaves the enqueued and completed
// totals to resetCounters.
void ExportQueueCoordinator::cancelAll()
{
    assertMainThread();
    ProgressBatch batch(m_host);
    const qint64 notedRevision = m_placementRevision;
    for (RunningJob& running : m_runningJobs) {
        if (running.task.isValid()) {
            running.task.cancel();
            // The handle is kept past the running list, so that isWindingDown can tell when the
            // task has really finished.
            m_cancelledTasks.push_back(std::move(running.task));
        }
    }
    // Has to come before the running list is cleared, as the waiters are stored in its entries.
    resumeTurnWaiters();
    m_runningJobs.clear();
    noteStagingEnded();
    clearJobs();
    clearQueuedCounts();
    m_isProcessing = false;
    setRunning(false);
    m_isPaused.set(false);
    clearPauseReason();
    // Works on a copy of the id, which the setter resets. The refresh is explicit because
    // setActivePlacementId does not raise the placement revision, so the refresh at the end might
    // skip it.
    if (const std::optional<QString> active = m_activePlacementId) {
        setActivePlacementId(std::nullopt);
        refreshMonthState(*active);
    }
    m_queueCount.set(0);
    refreshAllMonthStatesIfMoved(notedRevision);
}

void ExportQueueCoordinator::resetCounters()
{
    assertMainThread();
    ProgressBatch batch(m_host);
    const qint64 notedRevision = m_placementRevision;
    m_totalJobsEnqueued.set(0);
    m_totalJobsCompleted.set(0);
    clearQueuedCounts();
    refreshAllMonthStatesIfMoved(notedRevision);
}

// Creates the state on first request and returns the same object afterwards. The queue owns it,
// and the unique_ptr keeps its address stable when the map grows.
MonthQueueState* ExportQueueCoordinator::monthState(const QString& placementId)
{
    assertMainThread();
    std::unique_ptr<MonthQueueState>& state = m_monthStates[placementId];
    if (!state)
        state = std::make_unique<MonthQueueState>(snapshotFor(placementId));
    return state.get();
}

void ExportQueueCoordinator::refreshMonthState(const QString& placementId)
{
    assertMainThread();
    const auto state = m_monthStates.find(placementId);
    // Placements whose state was never asked for are skipped; monthState takes a fresh snapshot
    // when it creates one.
    if (state != m_monthStates.end())
        state->second->setSnapshot(snapshotFor(placementId));
}

MonthQueueState::Snapshot ExportQueueCoordinator::snapshotFor(const QString& placementId) const
{
    return {m_queuedCountsByPlacementId.value(placementId, 0), m_activePlacementId == placementId};
}

void ExportQueueCoordinator::clearQueuedCounts()
{
    if (m_queuedCountsByPlacementId.isEmpty())
        return;
    ++m_placementRevision;
    for (auto count = m_queuedCountsByPlacementId.cbegin(); count != m_queuedCountsByPlacementId.cend(); ++count)
        m_placementsToRefresh.insert(count.key());
    m_queuedCountsByPlacementId.clear();
}

// Marks both the old and the new placement, as the activity of both changes. They stay marked
// until a refresh that follows a raised revision.
void ExportQueueCoordinator::setActivePlacementId(std::optional<QString> placementId)
{
    if (m_activePlacementId)
        m_placementsToRefresh.insert(*m_activePlacementId);
    if (placementId)
        m_placementsToRefresh.insert(*placementId);
    m_activePlacementId = std::move(placementId);
}

// Refreshing every state: only those whose count or activity changed since the
// last refresh can differ, so only those are computed.
void ExportQueueCoordinator::refreshAllMonthStatesIfMoved(qint64 notedRevision)
{
    if (m_placementRevision == notedRevision)
        return;
    // The set is emptied before the refreshes, so ids marked during them are kept for the next
    // round.
    for (const QString& placementId : std::exchange(m_placementsToRefresh, {}))
        refreshMonthState(placementId);
}

void ExportQueueCoordinator::recomputeQueueCount()
{
    // While processing, at least one running job is counted: 5 waiting and 2 running give 7, and 5
    // waiting with none running give 6. When not processing, only the waiting jobs count.
    const qint64 running = std::max<qint64>(qint64(m_runningJobs.size()), 1);
    m_queueCount.set(qint64(m_jobStorage.size()) + (m_isProcessing ? running : 0));
}

// One "ExportRun" interval per stretch of running; the watchdog follows it unless
// the run lifecycle drives it for a measurement log.
void ExportQueueCoordinator::setRunning(bool running)
{
    const bool wasRunning = m_isRunning.value();
    m_isRunning.set(running);
    // Only a change of state opens or closes the interval, so repeated calls with the same value
    // are harmless.
    if (wasRunning == running)
        return;
    if (running) {
        m_runInterval = m_signposter.beginInterval(kExportRun, SignpostId::exclusive());
        if (!m_measurements)
            m_runWatchdog.start();
    } else if (m_runInterval) {
        if (!m_measurements)
            m_runWatchdog.stop();
        m_signposter.endInterval(*m_runInterval);
        m_runInterval.reset();
    }
}

std::shared_ptr<ExportQueueCoordinating::MeasurementJob> ExportQueueCoordinator::currentMeasurementJob() const
{
    return m_measurements ? m_measurements->currentJob() : nullptr;
}

bool ExportQueueCoordinator::isCurrent(const std::shared_ptr<MeasurementJob>& job) const
{
    // A null handle or one of another type casts to null, which isCurrent reports as false.
    return m_measurements && m_measurements->isCurrent(std::dynamic_pointer_cast<ExportMeasurements::Job>(job));
}

std::shared_ptr<ExportQueueCoordinating::MeasurementStage> ExportQueueCoordinator::beginStage(
    const std::shared_ptr<MeasurementJob>& job)
{
    // Needs no check of m_measurements: the job finds its log through its own weak owner, and a
    // null job gives a null stage.
    return ExportMeasurements::beginStage(std::dynamic_pointer_cast<ExportMeasurements::Job>(job));
}

void ExportQueueCoordinator::endStage(const std::shared_ptr<MeasurementStage>& stage)
{
    ExportMeasurements::endStage(std::dynamic_pointer_cast<ExportMeasurements::Stage>(stage));
}

void ExportQueueCoordinator::completion(const std::shared_ptr<MeasurementJob>& job)
{
    ExportMeasurements::completion(std::dynamic_pointer_cast<ExportMeasurements::Job>(job));
}

} // namespace lv
