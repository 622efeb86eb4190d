/*
 * Builds the pieces of an export run, joins them to the public ExportManager and carries jobs
 * between them. A queued job comes in through QueueHost and passes runJob, saveAndExport and
 * exportJob, which gives it to a replacement exporter or to a new AssetExportJob. In the other
 * direction, values published by the queue and the import coordinator are copied into the
 * manager's properties, which signal their changes. Coroutines on the job path hold a QPointer to
 * the manager and compare the queue's generation, because the manager may go or the run may be
 * replaced while they are suspended. Most public methods just forward to the settings, ledger or
 * scans.
 */
#include "export/exportmanager_p.h"

#include "destination/exportdestination.h"
#include "destination/exportdestinationresolver.h"
#include "export/assetexportjob.h"
#include "export/exportjobexporting.h"
#include "export/exportprogressbatch.h"
#include "export/exportrecordstores.h"
#include "export/systemexportrunactivity.h"
#include "photolibrary/photolibraryservicereader.h"
#include "pipeline/productionimageconverter.h"
#include "pipeline/productionmediarenderer.h"
#include "pipeline/variantexporter.h"
#include "platform/async/cancellation.h"
#include "platform/async/continuation.h"
#include "platform/async/mainthread.h"
#include "platform/async/systemclock.h"
#include "platform/core/error.h"
#include "platform/core/userdefaults.h"
#include "records/recordstorerouter.h"

#include <QPointer>
#include <QThread>

#include <algorithm>

namespace lv {

// The month queue holds its host weakly; this forwards to the manager while it exists.
class ExportManagerPrivate::QueueHost : public ExportQueueCoordinator::Host {
public:
    explicit QueueHost(ExportManager* manager)
        : m_manager(manager)
    {
    }

    bool isPreparingExport() const override { return m_manager && m_manager->isPreparingExport(); }
    // With the manager gone the limit drops to one job, the same answer the manager gives when it
    // was built without job services.
    qsizetype stagingJobLimit() const override { return m_manager ? get().stagingJobLimit() : 1; }
    Task<void> runJob(ExportJob job, qint64 generation) override
    {
        // This test covers the moment of the call; the private runJob holds its own QPointer for
        // whatever happens once it has suspended.
        if (!m_manager)
            co_return;
        auto run = get().runJob(std::move(job), generation);
        co_await std::move(run);
    }
    void pauseReasonDidChange(std::optional<ExportPauseReason> reason) override
    {
        if (m_manager)
            get().pauseReasonDidChange(reason);
    }
    void jobDidStart(const ExportJob& job) override
    {
        if (m_manager)
            get().ledger().jobDidStart(job);
    }
    void clearCurrentJob() override
    {
        if (m_manager)
            get().ledger().clearCurrentJob();
    }
    void queueDidStopProcessing() override
    {
        if (m_manager)
            get().ledger().queueDidStopProcessing();
    }
    void queueDidDrain() override
    {
        if (m_manager)
            get().ledger().queueDidDrain();
    }
    // The begin and end calls each test the manager on their own. If it goes between them the end
    // is dropped, and the progress state it would have reached has gone with the manager that
    // owned it.
    void beginProgressUpdate() override
    {
        if (m_manager)
            m_manager->progressState().beginSourceUpdate();
    }
    void endProgressUpdate() override
    {
        if (m_manager)
            m_manager->progressState().endSourceUpdate();
    }

private:
    // Dereferences without a test, so a caller has to check m_manager first, as the methods above
    // do.
    ExportManagerPrivate& get() const { return ExportManagerPrivate::get(*m_manager); }

    QPointer<ExportManager> m_manager;
};

// Keeps a plain reference where the other two hosts keep a QPointer: the manager's private part
// owns this host, so it does not outlive the manager.
class ExportManagerPrivate::ImportHost : public ImportCoordinating::Host {
public:
    explicit ImportHost(ExportManager& manager)
        : m_manager(manager)
    {
    }
    bool isExportInProgress() const override { return m_manager.isExportInProgress(); }
    // Going through the manager's setter means importResultChanged is emitted only when the report
    // differs from the stored one.
    void setImportResult(const std::optional<ImportReport>& report) override { m_manager.setImportResult(report); }

private:
    ExportManager& m_manager;
};

// The exporter holds its host weakly; this forwards to the manager while it exists.
class ExportManagerPrivate::ExporterHost : public VariantExporter::Host {
public:
    explicit ExporterHost(ExportManager* manager)
        : m_manager(manager)
    {
    }

    bool convertHEICToJPEG() const override { return m_manager && m_manager->convertHEICToJPEG(); }
    // A reference has no value that could mean "gone", so this throws CancellationError through
    // manager(), while the methods that can do nothing or answer false do that instead.
    ExportProgressState& progressState() override { return manager().progressState(); }
    void setCurrentJobVariant(std::optional<ExportVariant> variant) override
    {
        if (m_manager)
            ExportManagerPrivate::get(*m_manager).ledger().setCurrentJobVariant(variant);
    }
    void countVariantFailure(qint64 generation, const ExportJob& job, ExportVariant variant,
                             const ExportFailureSignal& signal, Date failedAt) override
    {
        if (m_manager)
            ExportManagerPrivate::get(*m_manager)
                .ledger()
                .countFailure(generation, job.assetLocalIdentifier, job.placement, variant, signal, failedAt);
    }
    // Unlike countVariantFailure, which drops the count when the manager is gone, this throws, so
    // the exporter does not go on as if the record had been committed. Of the signal, the record
    // gets just its localized description.
    void commitVariantRecord(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                             ExportVariant variant, const ExportFailureSignal& signal,
                             const std::optional<ExportVariantReason>& reason, Date date) override
    {
        manager().commitVariantRecord(generation, assetId, placement, variant, signal.localizedDescription, reason,
                                      date);
    }

private:
    // Turns a vanished manager into a cancellation, which unwinds the calling export instead of
    // letting it go on with nothing to report to.
    ExportManager& manager() const
    {
        if (!m_manager)
            throw CancellationError();
        return *m_manager;
    }

    QPointer<ExportManager> m_manager;
};

namespace {

// Stores a property and signals it, but just for a real change: assigning false to a field that is
// already false emits nothing. Value is deduced from both the field and the argument, so their
// types must match exactly. The signal comes after the store, so a slot that reads the property
// back sees the new value.
template <class Value, class Signal>
void assign(ExportManager& owner, Value& field, Value value, Signal changed)
{
    if (field == value)
        return;
    field = std::move(value);
    emit(owner.*changed)();
}

// Answers null when the arguments carry no session id; the queue is then created without
// measurements.
std::shared_ptr<ExportMeasurements> measurementsFromArguments(const QStringList& arguments,
                                                              const ExportMeasurements::NanosecondClock& uptime)
{
    const std::optional<QString> sessionId = ExportMeasurements::sessionIdFromArguments(arguments);
    if (!sessionId)
        return nullptr;
    return ExportMeasurements::create(*sessionId, uptime, &ExportMeasurements::logSink);
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here. The
// progress state copies m_clock, so the clock must stay declared before it. The services come by
// reference and queueDiagnostics is moved out of them below, so the caller should not use that
// part afterwards.
ExportManagerPrivate::ExportManagerPrivate(ExportManager& manager, ExportManager::Services& services)
    : q(manager)
    , m_destination(services.destination)
    , m_records(services.records)
    , m_jobExporter(services.jobExporter)
    , m_clock(services.clock ? services.clock : std::make_shared<SystemClock>())
    , m_progressState(std::make_unique<ExportProgressState>(m_clock))
    , m_settings(std::make_unique<ExportSettings>(services.userDefaults, services.records))
    , m_queueHost(std::make_shared<QueueHost>(&manager))
    , m_importHost(std::make_unique<ImportHost>(manager))
    , m_recordStoreRouter(services.recordStoreRouter)
    , m_photoLibrary(services.photoLibrary)
{
    // Has to run before the queue is created: it reads queueDiagnostics.uptime, and the creation
    // moves queueDiagnostics away. Measurements handed in by the caller win over the launch
    // arguments.
    std::shared_ptr<ExportMeasurements> measurements = services.measurements
        ? services.measurements
        : measurementsFromArguments(services.launchArguments, services.queueDiagnostics.uptime);
    // Either the stored default or the launch argument is enough. The value is read here and
    // handed to the queue at its creation, so changing the default later does not alter what the
    // queue was given.
    m_watchdogEnabled = services.userDefaults.boolValue(QString::fromLatin1(ExportManager::kWatchdogEnabledKey))
        || services.launchArguments.contains(QString::fromLatin1(ExportManager::kWatchdogArgument));
    m_queue = ExportQueueCoordinator::create(m_queueHost, std::move(measurements), m_watchdogEnabled,
                                             std::move(services.queueDiagnostics));
    // From here on the order follows the references: the import coordinator needs its host and the
    // queue, the ledger needs the queue and the import coordinator, and the scans need the ledger.
    // Moving one up would dereference a null pointer.
    m_importCoordinator = services.makeImportCoordinator(*m_importHost, *m_queue);
    m_ledger = std::make_unique<ExportRunLedger>(ExportRunLedger::Services{
        *m_queue,
        *m_progressState,
        m_records,
        m_destination,
        *m_importCoordinator,
        *m_settings,
        *this,
        m_clock,
        services.runActivity ? services.runActivity : std::make_shared<SystemExportRunActivity>(),
        m_recordStoreRouter,
        m_photoLibrary,
    });
    m_scans = std::make_unique<ExportScopeScans>(ExportScopeScans::Services{
        *m_queue,
        *m_ledger,
        *m_progressState,
        m_destination,
        *m_settings,
        *this,
        m_clock,
        m_recordStoreRouter,
        m_photoLibrary,
        services.assetCacheControl,
    });
    connectPieces();
    // Without job services m_pipeline stays empty and there is neither a variant exporter nor a
    // snapshot read-ahead. Jobs then need a replacement exporter, because makeJob dereferences all
    // three. This step follows the ledger's creation since the renderer reports to the ledger.
    if (services.job) {
        m_pipeline.emplace(*services.job);
        buildVariantExporter(*m_pipeline, m_pipeline->mediaRenderer);
    }
    // Subscribing comes last because the callbacks reach the ledger and the progress state; a
    // value delivered during the subscription itself must find both built.
    subscribeToQueue();
    subscribeToImport();
}

ExportManagerPrivate::~ExportManagerPrivate() = default;

void ExportManagerPrivate::connectPieces()
{
    ExportSettings* settings = m_settings.get();
    QObject::connect(settings, &ExportSettings::versionSelectionChanged, &q, &ExportManager::versionSelectionChanged);
    QObject::connect(settings, &ExportSettings::convertHEICToJPEGChanged, &q,
                     &ExportManager::convertHEICToJPEGChanged);
    QObject::connect(settings, &ExportSettings::livePhotosPairedExportChanged, &q,
                     &ExportManager::livePhotosPairedExportChanged);
    QObject::connect(settings, &ExportSettings::videoLayoutChanged, &q, &ExportManager::videoLayoutChanged);
    // Connected to the general written signal rather than to the four property signals above, so
    // the ledger hears of it whichever setting was written.
    QObject::connect(settings, &ExportSettings::written, m_ledger.get(), &ExportRunLedger::clearEmptyRunMessage);
    ExportRunLedger* ledger = m_ledger.get();
    // The manager is the context object, so Qt drops the connection when it is destroyed and the
    // captured pointer is not used after that. The property signal goes out first: a directly
    // connected slot that looks at the published run state at that moment still finds the former
    // one.
    QObject::connect(ledger, &ExportRunLedger::activeRunContextChanged, &q, [this] {
        emit q.activeRunContextChanged();
        refreshRunState();
    });
    QObject::connect(ledger, &ExportRunLedger::isPreparingExportChanged, &q, [this] {
        emit q.isPreparingExportChanged();
        refreshRunState();
    });
    QObject::connect(ledger, &ExportRunLedger::runCompleted, &q, &ExportManager::runCompleted);
}

// Prepares what makeJob later hands to each job: the snapshot read-ahead and the variant exporter.
// A reader or renderer supplied by the caller is used as it is; otherwise the production ones are
// made. The record store router and the photo library are required here, although the manager can
// be built without them when there are no job services.
void ExportManagerPrivate::buildVariantExporter(ExportManager::JobServices& job, std::shared_ptr<MediaRenderer> renderer)
{
    Q_ASSERT_X(m_recordStoreRouter && m_photoLibrary, "ExportManager", "the per-asset export needs the stores and the library");
    std::shared_ptr<LibraryAssetReading> reader
        = job.photoReader ? job.photoReader : std::make_shared<PhotoLibraryServiceReader>(*m_photoLibrary);
    // The callback is asked when a read-ahead is due rather than now, so it sees the queue as it
    // stands then. Capturing this is sound because this object owns the read-ahead.
    m_snapshots = std::make_unique<LibrarySnapshotReadAhead>(std::move(reader), [this] { return jobToReadAhead(); });
    if (!renderer) {
        // The renderer is shared and could outlive the ledger, so it holds the ledger through a
        // QPointer and drops activity updates once the ledger is gone.
        renderer = std::make_shared<ProductionMediaRenderer>(
            job.videoExports, [ledger = QPointer<ExportRunLedger>(m_ledger.get())](std::optional<RenderActivity> activity) {
                // Any thread: the update posts itself to the main thread.
                if (ledger)
                    ledger->updateRenderActivity(activity);
            });
    }
    // The member is what keeps the host alive, since the exporter holds it weakly. A host kept in
    // a local variable would be gone when this method returns.
    m_exporterHost = std::make_shared<ExporterHost>(&q);
    m_variantExporter = std::make_unique<VariantExporter>(VariantExporter::Services{
        m_exporterHost,
        m_queue,
        ExportDestinationResolver(),
        *m_recordStoreRouter,
        job.resourceWriter,
        std::move(renderer),
        std::make_shared<ProductionImageConverter>(),
        job.fileSystem,
        m_destination,
        job.destinationIO,
        m_clock,
        job.stagingJournal,
        job.commitSteps,
        job.stagedSyncIO,
    });
}

// Running, paused and count end up as manager properties with their own signals. The two job
// totals go straight to the progress state and raise no manager signal here.
void ExportManagerPrivate::subscribeToQueue()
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

void ExportManagerPrivate::subscribeToImport()
{
    m_importCancellables.push_back(m_importCoordinator->isImportingPublisher().subscribe([this](bool value) {
        // The signal depends on a change, but the blocked state is worked out again either way;
        // refreshExportBlocked does its own comparison.
        if (m_isImporting.set(value))
            emit q.isImportingChanged();
        refreshExportBlocked();
    }));
    m_importCancellables.push_back(m_importCoordinator->importStagePublisher().subscribe(
        [this](const std::optional<ImportCoordinating::Stage>& value) {
            assign(q, m_importStage, value, &ExportManager::importStageChanged);
        }));
    m_importCancellables.push_back(m_importCoordinator->importFailurePublisher().subscribe(
        [this](const std::optional<ImportCoordinating::Failure>& value) {
            assign(q, m_importFailure, value, &ExportManager::importFailureChanged);
        }));
    m_importCancellables.push_back(m_importCoordinator->previousBackupMissingPublisher().subscribe([this](bool value) {
        if (m_previousBackupMissing.set(value))
            emit q.previousBackupMissingChanged();
        refreshExportBlocked();
    }));
}

// The new flag is stored before anything else, so the run state and the presentation published
// afterwards are built from it. Just the signal depends on a change: a repeated false still clears
// the directory access.
void ExportManagerPrivate::setIsRunning(bool running)
{
    if (m_isRunning.set(running))
        emit q.isRunningChanged();
    refreshRunState();
    if (!running)
        m_destination.clearDirectoryAccess();
    m_progressState->publishPresentation();
}

void ExportManagerPrivate::setIsPaused(bool paused)
{
    // What was read ahead goes at a pause, because the library may change before the resume.
    // m_snapshots is null when the manager was built without job services.
    if (paused && m_snapshots)
        m_snapshots->drop();
    assign(q, m_isPaused, paused, &ExportManager::isPausedChanged);
    m_progressState->publishPresentation();
}

void ExportManagerPrivate::setQueueCount(qint64 count)
{
    if (m_queueCount.set(count))
        emit q.queueCountChanged();
    // The count alone can change the run state: with no context and nothing running or preparing,
    // going from 0 to 1 turns the state from idle to busy.
    refreshRunState();
}

void ExportManagerPrivate::pauseReasonDidChange(std::optional<ExportPauseReason> reason)
{
    assign(q, m_pauseReason, reason, &ExportManager::pauseReasonChanged);
}

void ExportManagerPrivate::refreshRunState()
{
    ExportRunState state
        = ExportManager::runState(m_ledger->activeRunContext(), isRunning(), queueCount(), m_ledger->isPreparingExport());
    // Equal states are not published again. Several callers refresh after each small change, and
    // many of those leave the state as it was.
    if (!(state == m_runState.value()))
        m_runState.set(std::move(state));
}

void ExportManagerPrivate::refreshExportBlocked()
{
    // Either reason blocks on its own. If an import ends while the previous backup is still
    // missing, the result stays true and nothing is published.
    const bool blocked = isImporting() || previousBackupMissing();
    if (blocked != m_exportBlocked.value())
        m_exportBlocked.set(blocked);
}

// A paused queue starts its next job only on a resume, which may come after the library changed.
std::optional<LibrarySnapshotReadAhead::Key> ExportManagerPrivate::jobToReadAhead() const
{
    if (m_queue->isPaused())
        return std::nullopt;
    const std::optional<ExportJob> next = m_queue->nextWaitingJob();
    if (!next)
        return std::nullopt;
    // The generation is part of the key, so a snapshot requested before the generation moved on
    // does not match a request for the same asset made after it.
    return LibrarySnapshotReadAhead::Key{next->assetLocalIdentifier, next->settings.livePhotosPaired,
                                         m_queue->generation()};
}

// Runs one job and reports its end to the ledger: accountJob when it finished, stopForSaveFailure
// when it threw. A signal that must stop the run does not arrive as an exception; saveAndExport
// has passed it to the ledger already, and the job is then still accounted here.
Task<void> ExportManagerPrivate::runJob(ExportJob job, qint64 generation)
{
    // Must be taken before the export starts. accountJob gets it afterwards as the point from
    // which this job's failures are told from earlier ones.
    const ExportRunLedger::FailureSignalsMark failuresBefore = m_ledger->failureSignalsMark();
    const QPointer<ExportManager> self(&q);
    // The exception is kept and looked at later, so that one test of the manager below stands
    // before both outcomes; each of them uses the ledger, which goes with the manager.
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
        m_ledger->accountJob(generation, job, failuresBefore);
        co_return;
    }
    // Rethrown to get at the error's type. Exceptions not derived from std::exception are not
    // caught here and leave through this task to its caller.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        m_ledger->stopForSaveFailure(generation, error);
    }
}

// Saves the records around the export: outstanding work first, then the job, then what the job
// recorded. A thrown error skips the steps after it and ends in runJob. The job is taken by
// reference, which holds because runJob keeps it in its own frame while it awaits this task.
Task<void> ExportManagerPrivate::saveAndExport(const ExportJob& job, qint64 generation)
{
    const QPointer<ExportManager> self(&q);
    const auto throwIfStale = [&self, this, generation] {
        // The manager has to be tested first: m_queue belongs to its private part, so the second
        // operand may be read just when the first has shown that the manager still exists.
        if (!self || m_queue->generation() != generation)
            throw CancellationError();
    };
    auto cleanups = m_records.awaitCancellationCleanups();
    co_await std::move(cleanups);
    co_await checkCancellation();
    throwIfStale();
    // The commits of earlier jobs still running wait in their groups, whose barriers flush the
    // records before any rename; only a cancelled job's is awaited.
    if (!m_queue->hasEarlierRunningJobs(m_queue->runningJobTicket(job))) {
        auto committed = awaitFinalCommit(generation);
        co_await std::move(committed);
        // Saving before the export means that an error thrown here ends the job before it has
        // written a file.
        auto saved = m_records.flushRecords(job.placement);
        co_await std::move(saved);
        throwIfStale();
    }
    // Goes through the public method, which is where a replacement exporter is chosen.
    auto exported = q.exportJob(job, generation);
    const std::optional<ExportFailureSignal> signal = co_await std::move(exported);
    throwIfStale();
    // Comes before the signal is acted on. If this save throws, stopForSignal is not reached and
    // runJob reports the save failure instead.
    auto savedAgain = m_records.flushRecords(job.placement);
    co_await std::move(savedAgain);
    throwIfStale();
    // The staleness test just above keeps a signal from a replaced generation from stopping the
    // run that followed it.
    if (signal)
        m_ledger->stopForSignal(*signal);
}

// Waits until the exporter has no final commit left, then throws CancellationError if the manager
// went or the generation changed meanwhile. Without an exporter there is nothing to wait for and
// just the checks run.
Task<void> ExportManagerPrivate::awaitFinalCommit(qint64 generation)
{
    const QPointer<ExportManager> self(&q);
    // The exporter is asked again after each wait, since another commit may have become the final
    // one in the meantime. Testing self first keeps the loop from touching a member of a destroyed
    // manager after the suspension.
    while (self && m_variantExporter) {
        const std::optional<TaskHandle<CommitOutcome>> commit = m_variantExporter->finalCommitTask();
        if (!commit)
            break;
        if (m_finalCommitWaitObserver)
            m_finalCommitWaitObserver();
        auto finishing = commit->value();
        co_await std::move(finishing);
    }
    // The loop also ends when the manager disappears, so this separates that case from having no
    // commit left before m_queue is used.
    if (!self)
        throw CancellationError();
    co_await checkCancellation();
    if (m_queue->generation() != generation)
        throw CancellationError();
}

namespace {

// The queue is not held while the job waits: one that goes resumes it cancelled.
Task<void> awaitCommitTurn(std::weak_ptr<ExportQueueCoordinator> queue, quint64 ticket)
{
    // The lambda is called on the spot, so the strong reference lives just until the turn's task
    // has been made. Held in the coroutine's own frame, it would keep the queue alive for the
    // whole wait.
    Task<void> turn = [&queue, ticket] {
        const std::shared_ptr<ExportQueueCoordinator> held = queue.lock();
        if (!held)
            throw CancellationError();
        return held->awaitCommitTurn(ticket);
    }();
    co_await std::move(turn);
}

} // namespace

// Puts together one job's export. It dereferences the exporter, the read-ahead and the pipeline,
// so the manager must have been built with job services.
std::unique_ptr<AssetExportJob> ExportManagerPrivate::makeJob(ExportJob job, qint64 generation)
{
    // Looked up before the job is moved into the AssetExportJob at the end.
    const quint64 ticket = m_queue->runningJobTicket(job);
    // The fields are filled by position and must follow the order in AssetExportJob::Services. The
    // two callbacks at its end are left out and keep their null defaults until set below.
    AssetExportJob::Services services{m_destination, *m_recordStoreRouter, *m_variantExporter, *m_snapshots, *m_ledger,
                                      *m_settings, *m_queue, m_clock, m_pipeline->fileSystem,
                                      QPointer<const QObject>(&q)};
    // With ticket 0 both callbacks stay null: the job then treats the turn as its own and has no
    // queue to hand off to.
    if (ticket != 0) {
        const std::weak_ptr<ExportQueueCoordinator> queue = m_queue;
        services.handOff = [queue, ticket] {
            // A job can hold this callback after the queue is gone; the hand-off then does
            // nothing.
            if (const auto held = queue.lock())
                held->handOffJob(ticket);
        };
        // One job at a time always has its turn: it records its file in progress before the
        // bytes, as the strip's file name and the next run's take-over expect.
        if (stagingJobLimit() > 1)
            services.awaitTurn = [queue, ticket] { return awaitCommitTurn(queue, ticket); };
    }
    return std::make_unique<AssetExportJob>(std::move(services), std::move(job), generation);
}

// Worked out on each call, so switching the conversion setting changes the next answer. With
// limits of 1 for copies and 4 for conversions, it gives 4 while HEIC conversion is on and 1 while
// it is off.
qsizetype ExportManagerPrivate::stagingJobLimit() const
{
    if (!m_pipeline)
        return 1;
    const ExportManager::StagingJobLimits& limits = m_pipeline->stagingJobLimits;
    return m_settings->convertHEICToJPEG() ? limits.conversions : limits.copies;
}

// Copies wait on the destination one after another, so they stage one at a time. A
// 12-megapixel conversion holds about 50 MB while it runs, and the HEIC decoder already
// spreads one picture over a few cores.
ExportManager::StagingJobLimits ExportManager::StagingJobLimits::forCores()
{
    constexpr qsizetype kConversions = 8;
    const qsizetype cores = std::max(QThread::idealThreadCount(), 1);
    // Copies come first, conversions second. Four cores give 1 and 4; sixteen give 1 and 8,
    // because the cap applies. The floor of one core keeps the conversion limit from reaching 0.
    return {1, std::min(cores, kConversions)};
}

void ExportManagerPrivate::beginAutomaticRun(const ExportRunContext& context,
                                             Continuation<ExportRunSummary> continuation)
{
    // The start runs under the context but before the bookkeeping, so that its
    // counter reset comes before the totals the run's counts start from.
    m_ledger->setActiveRunContext(context);
    const bool started = startAutomaticScope(context);
    m_ledger->beginActiveRun(context, std::move(continuation));
    // Has to follow beginActiveRun, which hands the ledger the continuation that runExport's
    // caller waits on. Finishing earlier would leave the ledger without the one to answer.
    if (!started)
        m_ledger->finishActiveRun(ExportRunResult::failed);
}

// Starts the scan for one of the four full scopes and tells whether it got under way. It refuses
// during an import or while there is export work, and for scopes of other kinds; the caller then
// ends the run as failed.
bool ExportManagerPrivate::startAutomaticScope(const ExportRunContext& context)
{
    if (isImporting() || q.hasExportWork())
        return false;
    switch (context.scope.kind) {
    case ExportRunScope::Kind::timelineFullLibrary:
        m_scans->startExportAll(context.selection);
        break;
    case ExportRunScope::Kind::favoritesFull:
        m_scans->startExportFavorites(context.selection);
        break;
    case ExportRunScope::Kind::allAlbumsFull:
        m_scans->startExportAllAlbums(context.selection);
        break;
    case ExportRunScope::Kind::allSharedAlbumsFull:
        m_scans->startExportAllSharedAlbums(context.selection);
        break;
    default:
        return false;
    }
    // The scans' own results are not used here. A start counts when the ledger is preparing an
    // export afterwards, so a scan that gave up at once yields false.
    return m_ledger->isPreparingExport();
}

// d is not set until the private constructor returns. Code running inside that constructor must
// use the private part's own accessors, since the forwarding methods here would go through a null
// d.
ExportManager::ExportManager(Services services, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<ExportManagerPrivate>(*this, services))
{
}

ExportManager::~ExportManager() = default;

ExportVersionSelection ExportManager::versionSelection() const
{
    return d->m_settings->versionSelection();
}

bool ExportManager::convertHEICToJPEG() const
{
    return d->m_settings->convertHEICToJPEG();
}

bool ExportManager::livePhotosPairedExport() const
{
    return d->m_settings->livePhotosPairedExport();
}

ExportVideoLayout ExportManager::videoLayout() const
{
    return d->m_settings->videoLayout();
}

void ExportManager::setVersionSelection(ExportVersionSelection selection)
{
    d->m_settings->setVersionSelection(selection);
}

void ExportManager::setConvertHEICToJPEG(bool convert)
{
    d->m_settings->setConvertHEICToJPEG(convert);
}

void ExportManager::setLivePhotosPairedExport(bool paired)
{
    d->m_settings->setLivePhotosPairedExport(paired);
}

void ExportManager::setVideoLayout(ExportVideoLayout layout)
{
    d->m_settings->setVideoLayout(layout);
}

ExportSettingsSnapshot ExportManager::settingsSnapshot(std::optional<ExportVersionSelection> selection) const
{
    return d->m_settings->snapshot(selection);
}

bool ExportManager::isWatchdogEnabled() const
{
    return d->m_watchdogEnabled;
}

BridgePublisher<ExportVersionSelection> ExportManager::versionSelectionPublisher() const
{
    return d->m_settings->versionSelectionPublisher();
}

BridgePublisher<bool> ExportManager::convertHEICToJPEGPublisher() const
{
    return d->m_settings->convertHEICToJPEGPublisher();
}

BridgePublisher<bool> ExportManager::livePhotosPairedExportPublisher() const
{
    return d->m_settings->livePhotosPairedExportPublisher();
}

bool ExportManager::isRunning() const
{
    return d->isRunning();
}

qint64 ExportManager::queueCount() const
{
    return d->queueCount();
}

bool ExportManager::isPaused() const
{
    return d->isPaused();
}

// The reference is to the live member, so it shows later changes and ends with the manager; copy
// it to keep a value.
const std::optional<ExportPauseReason>& ExportManager::pauseReason() const
{
    return d->m_pauseReason;
}

bool ExportManager::isImporting() const
{
    return d->isImporting();
}

const std::optional<ImportCoordinating::Stage>& ExportManager::importStage() const
{
    return d->m_importStage;
}

const std::optional<ImportCoordinating::Failure>& ExportManager::importFailure() const
{
    return d->m_importFailure;
}

bool ExportManager::previousBackupMissing() const
{
    return d->previousBackupMissing();
}

const std::optional<ImportReport>& ExportManager::importResult() const
{
    return d->m_importResult;
}

// Two imports in a row with equal reports raise one signal, so a listener cannot count imports by
// it.
void ExportManager::setImportResult(const std::optional<ImportReport>& report)
{
    assign(*this, d->m_importResult, report, &ExportManager::importResultChanged);
}

const std::optional<QUuid>& ExportManager::importSheetRequest() const
{
    return d->m_importSheetRequest;
}

// Equal requests are swallowed: the same id set twice signals once, while a new id signals again
// even if the earlier request was not cleared.
void ExportManager::setImportSheetRequest(const std::optional<QUuid>& request)
{
    assign(*this, d->m_importSheetRequest, request, &ExportManager::importSheetRequestChanged);
}

const std::optional<ExportRunContext>& ExportManager::activeRunContext() const
{
    return d->m_ledger->activeRunContext();
}

bool ExportManager::isPreparingExport() const
{
    return d->m_ledger->isPreparingExport();
}

bool ExportManager::isAutoSyncRunActive() const
{
    return d->m_ledger->isAutoSyncRunActive();
}

// Depends on nothing but its arguments. The two flags in the result tell a manual run from an
// automatic one.
ExportRunState ExportManager::runState(const std::optional<ExportRunContext>& context, bool isRunning,
                                       qint64 queueCount, bool isPreparingExport)
{
    // Work without a context counts as manual: three queued jobs with nothing running or preparing
    // give true and false. Once there is a context its source alone decides, so an automatic run
    // keeps its flag even while the queue is empty.
    if (!context)
        return {std::nullopt, isRunning || isPreparingExport || queueCount > 0, false};
    return {context, context->source == ExportRunSource::manual, context->source == ExportRunSource::autoSync};
}

BridgePublisher<ExportRunState> ExportManager::runStatePublisher() const
{
    return d->m_runState.publisher();
}

BridgePublisher<bool> ExportManager::exportBlockedPublisher() const
{
    return d->m_exportBlocked.publisher();
}

ExportProgressState& ExportManager::progressState()
{
    return *d->m_progressState;
}

ExportQueueCoordinator& ExportManager::queueCoordinator()
{
    return *d->m_queue;
}

ImportCoordinating& ExportManager::importCoordinator()
{
    return *d->m_importCoordinator;
}

void ExportManager::resumeExportQueue()
{
    d->m_scans->resumeExportQueue();
}

void ExportManager::startExportYear(int year)
{
    d->m_scans->startExportYear(year);
}

void ExportManager::startExportMonth(int year, int month)
{
    d->m_scans->startExportMonth(year, month);
}

void ExportManager::startExportFavorites(std::optional<ExportVersionSelection> selection)
{
    d->m_scans->startExportFavorites(selection);
}

void ExportManager::startExportAlbum(const QString& collectionId)
{
    d->m_scans->startExportAlbum(collectionId);
}

void ExportManager::startExportSharedAlbum(const QString& collectionId)
{
    d->m_scans->startExportSharedAlbum(collectionId);
}

std::optional<TaskHandle<void>> ExportManager::startExportAll(std::optional<ExportVersionSelection> selection)
{
    return d->m_scans->startExportAll(selection);
}

void ExportManager::startExportTimelineSelection(const TimelineSelectionBuckets& buckets,
                                                 std::optional<ExportVersionSelection> selection)
{
    d->m_scans->startExportTimelineSelection(buckets, selection);
}

void ExportManager::startExportFolder(const QString& collectionId)
{
    d->m_scans->startExportFolder(collectionId);
}

void ExportManager::startExportAllAlbums(std::optional<ExportVersionSelection> selection)
{
    d->m_scans->startExportAllAlbums(selection);
}

void ExportManager::startExportAllSharedAlbums(std::optional<ExportVersionSelection> selection)
{
    d->m_scans->startExportAllSharedAlbums(selection);
}

void ExportManager::startExportAlbums(const QStringList& collectionIds)
{
    d->m_scans->startExportAlbums(collectionIds);
}

void ExportManager::startExportCollectionsSelection(const QSet<LibrarySelection>& selection)
{
    d->m_scans->startExportCollectionsSelection(selection);
}

void ExportManager::startExportCollectionsSelection()
{
    d->m_scans->startExportCollectionsSelection();
}

// Starts an automatic run and suspends until the ledger answers with its summary. A second run is
// not queued: it gets a failed summary at once and the active run goes on untouched. Main thread,
// as asserted.
Task<ExportRunSummary> ExportManager::runExport(ExportRunContext context)
{
    assertMainThread();
    if (const std::optional<ExportRunContext>& active = activeRunContext()) {
        d->m_logger.fault("runExport %{public}s rejected: run %{public}s is active; AutoSync may report a failed run "
                          "but keeps pending work",
                          context.runId, active->runId);
        // Just the context, the end time and the result are filled in; the other fields keep their
        // defaults, since this run did no work.
        ExportRunSummary summary;
        summary.context = context;
        summary.endedAt = d->m_clock->now();
        summary.result = ExportRunResult::failed;
        co_return summary;
    }
    // The continuation goes to beginAutomaticRun, which passes it to the ledger even when the scan
    // does not start, so a failed start is also answered through it.
    auto run = withCheckedContinuation<ExportRunSummary>(
        [this, context](Continuation<ExportRunSummary> continuation) {
            d->beginAutomaticRun(context, std::move(continuation));
        },
        QStringLiteral("runExport(context:)"));
    co_return co_await std::move(run);
}

void ExportManager::setAutoSyncEligibilityCheck(AutoSyncEligibilityCheck check)
{
    d->m_ledger->setAutoSyncEligibilityCheck(std::move(check));
}

void ExportManager::cancelCurrentExportAndClearQueue()
{
    d->m_ledger->cancelCurrentExportAndClearQueue();
}

void ExportManager::destinationDidChange()
{
    d->m_ledger->destinationDidChange();
}

void ExportManager::destinationBecameUnavailable()
{
    d->m_ledger->destinationBecameUnavailable();
}

void ExportManager::supersedeAutoRunForManualExport()
{
    d->m_ledger->supersedeAutoRunForManualExport();
}

void ExportManager::cancelAutomaticRun()
{
    d->m_ledger->cancelAutomaticRun();
}

void ExportManager::stopRun(AutoSyncFailureCategory category)
{
    d->m_ledger->stopRun(category);
}

// Answers the message to show after a folder was chosen, or null when there is nothing to say, and
// also acts on the choice. No value means that access could not be saved, false that it is another
// folder, and true that it is the same one as before.
std::optional<QString> ExportManager::folderSelectionMessage(std::optional<bool> identityUnchanged)
{
    if (!identityUnchanged)
        return QStringLiteral(
            "Lumvale couldn’t save access to this folder. Choose it again, or choose another folder.");
    // The missing-backup state belonged to the former folder. Clearing it lifts that reason for
    // blocking exports.
    if (!*identityUnchanged) {
        d->m_importCoordinator->setPreviousBackupMissing(false);
        return std::nullopt;
    }
    d->m_importCoordinator->startImport(false, false);
    // Read straight after startImport returns, so it reflects what the import found out by then; a
    // result that comes later does not change this answer.
    if (previousBackupMissing())
        return QStringLiteral(
            "Lumvale couldn’t read this folder right now. Check that it’s connected, then try again.");
    return std::nullopt;
}

// Both paths answer the signal that must stop the run, or null. A replacement exporter takes over
// the whole job, and the read-ahead and variant exporter are then not involved.
Task<std::optional<ExportFailureSignal>> ExportManager::exportJob(ExportJob job, qint64 generation)
{
    if (d->m_jobExporter) {
        auto replaced = d->m_jobExporter->exportJob(std::move(job), generation);
        co_return co_await std::move(replaced);
    }
    // Held in this coroutine's frame until the export ends: run is a member coroutine that works
    // on the object's fields across its suspensions, so the object must outlive it.
    const std::unique_ptr<AssetExportJob> asset = d->makeJob(std::move(job), generation);
    auto exported = asset->run();
    co_return co_await std::move(exported);
}

// Failures from the variant exporter come through here by way of ExporterHost, with the error text
// filled in; lastError may also be null.
void ExportManager::commitVariantRecord(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                                        ExportVariant variant, const std::optional<QString>& lastError,
                                        const std::optional<ExportVariantReason>& reason, Date date)
{
    d->m_ledger->commitVariantRecord(generation, assetId, placement, variant, lastError, reason, date);
}

} // namespace lv
