/*
 * Takes one version of an asset from its byte source to a committed file and its record.
 * exportVariant fixes the destination context and picks the source; exportFromSource then records
 * a missing source, commits a file left by an interrupted run, or plans a name and hands staging
 * and commit to the writer. The writer calls back through ProductionSteps and CommitSteps. The run
 * or the destination may change whenever a coroutine is suspended, so the context is checked again
 * after waits. Overlapping calls share the services, the commit runner and the count of running
 * versions.
 */
#include "pipeline/variantexporter.h"

#include "destination/exportdestination.h"
#include "model/records/exportstorescope.h"
#include "model/records/originalcompanionnames.h"
#include "model/runs/exportprogressstate.h"
#include "model/runs/variantbytesource.h"
#include "persistence/files/destinationioexecuting.h"
#include "persistence/files/filesystemservice.h"
#include "pipeline/assetresourcewriter.h"
#include "pipeline/exportdestinationcontextguard.h"
#include "pipeline/exportqueuecoordinating.h"
#include "pipeline/finalcommitrecords.h"
#include "pipeline/finalcommitrunner.h"
#include "pipeline/finalnameplanner.h"
#include "pipeline/stagedfilecommitter.h"
#include "pipeline/stagedversionwriter.h"
#include "pipeline/stagingfileproducer.h"
#include "pipeline/variantexporterlogger.h"
#include "pipeline/variantfailures.h"
#include "pipeline/variantnameplanner.h"
#include "platform/async/cancellation.h"
#include "platform/async/clock.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/core/error.h"
#include "platform/core/logger.h"
#include "platform/core/pathnames.h"
#include "records/recordstorerouter.h"

#include <cerrno>

namespace lv {

namespace {

using Slot = ExportDestinationResolver::Slot;
using PreparedVariant = VariantNamePlanner::PreparedVariant;

// A version's planned name, with the staging name journalled for it unless its file is already in place.
struct Prepared {
    PreparedVariant variant;
    QString stagingName;
};

// Tells a numbered slot from a fixed one; commitRecords passes on the negated answer, and
// committedStem makes the same distinction through the Refuse policy.
bool isSuffix(const Slot& slot)
{
    return std::holds_alternative<Slot::CollisionPolicy::Suffix>(slot.policy.value());
}

// The stem the asset's next version shares: the committed name's under a numbered
// slot, the fixed slot's own otherwise.
QString committedStem(const Slot& slot, const QString& filename)
{
    // A fixed slot gives its own stem whatever name was committed. Under a numbered slot, a file
    // committed as "IMG_0001 (1).JPG" gives "IMG_0001 (1)", so the next version follows the number
    // that was really taken.
    if (const auto* fixed = std::get_if<Slot::CollisionPolicy::Refuse>(&slot.policy.value()))
        return fixed->stem;
    return deletingPathExtension(filename);
}

// Below the destination root: the other placement's folder, its subfolder, the file.
QString reusePath(const RecordStoreRouter::ReuseSource& source)
{
    // With the folder "2024/05", the subfolder "Edited" and the file "IMG_0001.JPG" the result is
    // "2024/05/Edited/IMG_0001.JPG"; an absent or empty subfolder adds no path part.
    QString folder = source.placement.relativePath;
    if (source.subfolder && !source.subfolder->isEmpty())
        folder = pathInFolder(folder, *source.subfolder);
    return pathInFolder(folder, source.filename);
}

// The parameters are taken by value so that they live in the coroutine's frame, whatever becomes
// of the caller's own. The router is a bare pointer and must outlive the task.
Task<bool> isNameClaimed(RecordStoreRouter* router, QString name, ExportPlacement placement,
                         std::optional<QString> subfolder, QString assetId, ExportVariant variant)
{
    co_return router->isNameClaimed(name, placement, subfolder, assetId, variant);
}

// A queue gone, or one that moved to another run, abandons the plan.
Task<bool> hasRunMovedOn(std::weak_ptr<ExportQueueCoordinating> queue, qint64 generation)
{
    // The queue is held weakly, so a plan that is still running does not keep it alive.
    const std::shared_ptr<ExportQueueCoordinating> current = queue.lock();
    co_return !current || current->generation() != generation;
}

// What a file an interrupted commit left under a version's recorded name must be to be
// taken over: a group's original-side resource of its size, or a group's converted
// still that is a whole JPEG (a copy where the volume cannot rename may have been cut short).
struct TakeOver {
    // Absent when the source does not state a size; interruptedFilename then accepts a file of one
    // byte or more.
    std::optional<qint64> expectedSize;
    bool isJPEG = false;
};

// Starts with the start-of-image marker and ends with the end-of-image one.
bool isWholeJPEG(const FileSystemService& fileSystem, const QString& path, qint64 size)
{
    // Two markers of two bytes each need at least four bytes.
    if (size < 4)
        return false;
    try {
        // Only the ends are read: for a file of 1000 bytes, offsets 0 and 998. A copy that was cut
        // short normally lacks the end marker. A read error counts as not whole, so the version is
        // made again.
        return fileSystem.readRegularFile(path, 0, 2) == "\xFF\xD8"
            && fileSystem.readRegularFile(path, size - 2, 2) == "\xFF\xD9";
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<TakeOver> takeOver(const VariantExporter::Request& asked, const EditedProducer& source)
{
    // Without a stem given by the group nothing is taken over, and the version goes through
    // staging.
    if (!asked.stem)
        return std::nullopt;
    if (const auto* resource = std::get_if<EditedProducer::Resource>(&source.value);
        resource && isOriginalSide(asked.variant))
        return TakeOver{resource->resource.fileSize};
    if (std::holds_alternative<EditedProducer::ConvertHEIC>(source.value))
        return TakeOver{std::nullopt, true};
    // Other sources, such as a rendered video or a resource on the edited side, have no check here
    // that would prove the file whole, so they are produced again.
    return std::nullopt;
}

} // namespace

class VariantExporter::Implementation {
public:
    // What one call of exportVariant works with; lives in that call's frame.
    struct Version {
        // Filled in after the context is resolved, because the request is moved in whole.
        // References to this struct are handed to step objects and callbacks, so it must stay in
        // place until the export ends.
        Request request;
        ExportDestinationContext context;
        // Fetched once at the start, because checkContext is an ordinary function and cannot await
        // the current cancellation state.
        std::shared_ptr<CancellationState> cancellation;
        // The job that was being measured when the export began; stages and completion are booked
        // on it and not on whichever job is current later.
        std::shared_ptr<ExportQueueCoordinating::MeasurementJob> measurement;

        const ExportPlacement& placement() const { return request.job.placement; }
        const QString& assetId() const { return request.job.assetLocalIdentifier; }
    };

    explicit Implementation(Services services);

    // Holds the implementation until the export ends: a job stopped while its file
    // commit runs resumes once the commit ends, possibly after the exporter is gone.
    static Task<std::optional<QString>> exportVariant(std::shared_ptr<Implementation> self, Request request,
                                                      InFlightVariant& inFlight);
    Task<std::optional<QString>> exportVariant(Request request, InFlightVariant& inFlight);

    Task<void> ensureContextIsCurrent(const Version& version) const
    {
        return guard.ensureContextIsCurrent(version.context, version.placement());
    }
    // The synchronous form of the check, for the callback given to FinalCommitRecords. It adds the
    // cancellation flag by hand.
    void checkContext(const Version& version) const
    {
        guard.checkContext(version.context, version.placement(),
                           version.cancellation && version.cancellation->isCancelled());
    }
    std::shared_ptr<void> beginStage(const Version& version) const;
    Task<FinalNamePlanner::Plan> plan(const Version& version, Slot slot, QString stagedFile) const;
    void showFilename(const QString& filename) const;
    bool convertsHEICToJPEG() const
    {
        const std::shared_ptr<Host> host = services.host.lock();
        return host && host->convertHEICToJPEG();
    }

    // The order of these members matters: the guard and the runner are built from the services,
    // and m_writer keeps the runner's address. Members are initialized in this order and destroyed
    // in reverse.
    Services services;
    ExportDestinationContextGuard guard;
    FinalCommitRunner runner;

private:
    class ProductionSteps;
    class CommitSteps;

    Task<std::optional<QString>> exportFromSource(const Version& version, EditedProducer source,
                                                  InFlightVariant& inFlight);
    Task<void> recordMissingByteSource(const Version& version) const;
    Task<std::optional<QString>> interruptedFilename(const Version& version, TakeOver takeOver) const;
    VariantNamePlanner::Claims claims(const Version& version) const;
    std::optional<RecordStoreRouter::ReuseSource> reuseSource(const Version& version) const;
    Task<QString> commitInterrupted(const Version& version, PreparedVariant prepared);
    Task<QString> stageAndCommit(const Version& version, Prepared prepared, EditedProducer source,
                                 VariantNamePlanner::VersionQuery query, InFlightVariant& inFlight);
    // At the job's turn: the version's name planned again beside the names committed meanwhile,
    // and its record set in progress under it.
    Task<QString> planInTurn(const Version& version, FinalCommitRecords& records,
                             VariantNamePlanner::VersionQuery query, InFlightVariant& inFlight);
    // The version's planned name, with its staging name journalled in the same hop.
    Task<Prepared> prepare(const Version& version, VariantNamePlanner::VersionQuery query);
    Task<void> markInProgress(const Version& version, FinalCommitRecords& records, QString plannedFilename,
                              InFlightVariant& inFlight);
    // Rethrows failure once the staging name is forgotten.
    Task<void> forgetStagingName(const Version& version, QString stagingName, std::exception_ptr failure);
    FinalCommitRecords commitRecords(const Version& version, const Slot& slot);
    void completion(const Version& version) const;
    void clearRenderActivity(qint64 generation) const;

    std::shared_ptr<const FinalNamePlanner> m_planner;
    StagedVersionWriter m_writer;
    // Versions begun and not ended: the render activity is the last one's to clear.
    int m_running = 0;
};

// Lets the staging producer check the context and time its stages without knowing the exporter. It
// holds references only, so the exporter and the version must outlive it.
class VariantExporter::Implementation::ProductionSteps : public StagingFileProducer::Steps {
public:
    ProductionSteps(const VariantExporter::Implementation& exporter, const Version& version)
        : m_exporter(exporter)
        , m_version(version)
    {
    }
    Task<void> ensureContextIsCurrent() override { return m_exporter.ensureContextIsCurrent(m_version); }
    std::shared_ptr<void> beginStage() override { return m_exporter.beginStage(m_version); }

private:
    const VariantExporter::Implementation& m_exporter;
    const Version& m_version;
};

// Connects the committer to this version's planning, display and records. The slot is the object's
// own copy and is copied again for each plan, so planning can be repeated with the same slot.
class VariantExporter::Implementation::CommitSteps : public StagedFileCommitter::Steps {
public:
    CommitSteps(const VariantExporter::Implementation& exporter, const Version& version, FinalCommitRecords& records,
                Slot slot)
        : m_exporter(exporter)
        , m_version(version)
        , m_records(records)
        , m_slot(std::move(slot))
    {
    }
    Task<FinalNamePlanner::Plan> plan(QString stagedFile) override
    {
        return m_exporter.plan(m_version, m_slot, std::move(stagedFile));
    }
    Task<void> ensureContextIsCurrent() override { return m_exporter.ensureContextIsCurrent(m_version); }
    void showFilename(const QString& filename) override { m_exporter.showFilename(filename); }
    Task<bool> reserveFinalName(FinalCommit commit, QString plannedFilename) override
    {
        return m_records.reserveFinalName(std::move(commit), std::move(plannedFilename));
    }
    Task<TaskHandle<CommitOutcome>> beginFinalCommit(FinalCommit commit) override
    {
        return m_records.beginFinalCommit(std::move(commit));
    }

private:
    const VariantExporter::Implementation& m_exporter;
    const Version& m_version;
    FinalCommitRecords& m_records;
    Slot m_slot;
};

// The parameter has the same name as the member and is moved from in the first initializer, so
// everything after it must read this->services; the bare name would give the emptied parameter.
VariantExporter::Implementation::Implementation(Services services)
    : services(std::move(services))
    , guard(this->services.queue, this->services.destination,
            [&router = this->services.recordStoreRouter](bool isCollection) {
                // Collections and the timeline have separate record stores, and the guard must ask
                // the one that the placement belongs to for its configured destination.
                return isCollection ? router.collectionStore().configuredDestinationId()
                                    : router.timelineStore().configuredDestinationId();
            },
            this->services.destinationIO)
    , runner(this->services.commitSteps, this->services.stagedSyncIO,
             [queue = this->services.queue] {
                 // The lambda keeps its own weak handle and locks it for the question, so the
                 // runner does not extend the queue's life. A queue that is gone counts as having
                 // no staging job.
                 const std::shared_ptr<ExportQueueCoordinating> held = queue.lock();
                 return held && held->isStagingJob();
             })
    , m_planner(std::make_shared<FinalNamePlanner>(this->services.fileSystem))
    , m_writer(std::make_shared<StagingFileProducer>(this->services.resourceWriter, this->services.mediaRenderer,
                                                     this->services.imageConverter, this->services.fileSystem),
               this->services.stagingJournal, this->services.fileSystem, &runner)
{
    // The handler captures a bare this, which is why ~VariantExporter takes it back before it lets
    // go of the implementation.
    if (const std::shared_ptr<ExportQueueCoordinating> queue = this->services.queue.lock())
        queue->setStagingEndedHandler([this] { runner.release(); });
}

Task<std::optional<QString>> VariantExporter::Implementation::exportVariant(std::shared_ptr<Implementation> self,
                                                                            Request request,
                                                                            InFlightVariant& inFlight)
{
    Task<std::optional<QString>> exporting = self->exportVariant(std::move(request), inFlight);
    co_return co_await std::move(exporting);
}

Task<std::optional<QString>> VariantExporter::Implementation::exportVariant(Request request,
                                                                            InFlightVariant& inFlight)
{
    assertMainThread();
    // An export of a run that is already over stops here, before a context is resolved or the
    // display and records are touched.
    co_await guard.ensureRunIsCurrent(request.generation);
    Version version;
    version.cancellation = co_await detail::currentCancellation();
    if (const std::shared_ptr<ExportQueueCoordinating> queue = services.queue.lock())
        version.measurement = queue->currentMeasurementJob();
    // A caller that has already resolved a context passes it in; otherwise it is resolved here for
    // the same placement and generation.
    if (request.context) {
        version.context = *request.context;
    } else {
        Task<ExportDestinationContext> resolving = guard.resolveContext(request.job.placement, request.generation);
        version.context = co_await std::move(resolving);
    }
    // From here on the parameter is moved from, and the request must be read through version. Its
    // placement and generation were needed above, so the move cannot come earlier.
    version.request = std::move(request);
    // Needed for a supplied context as well, which may have gone stale since the caller resolved
    // it.
    co_await ensureContextIsCurrent(version);

    const Request& asked = version.request;
    const EditedProducer source = byteSource(asked.variant, asked.resources, asked.asset, convertsHEICToJPEG());
    // Every way out from here clears the render activity; a host gone meanwhile may throw there.
    std::optional<QString> stem;
    std::exception_ptr failure;
    // Counted only after the checks above: if one of them threw after the increment, the number
    // would never return to zero and the render activity would stay on display.
    ++m_running;
    try {
        Task<std::optional<QString>> exporting = exportFromSource(version, source, inFlight);
        stem = co_await std::move(exporting);
    } catch (...) {
        failure = std::current_exception();
    }
    // With two versions running, the first to end brings the count to 1 and leaves the activity
    // alone; the second brings it to 0 and clears it. The failure is kept aside until this is
    // done.
    if (--m_running == 0)
        clearRenderActivity(asked.generation);
    if (failure)
        std::rethrow_exception(failure);
    co_return stem;
}

Task<std::optional<QString>> VariantExporter::Implementation::exportFromSource(const Version& version,
                                                                               EditedProducer source,
                                                                               InFlightVariant& inFlight)
{
    const Request& asked = version.request;
    // With no bytes to export, the version still waits for its turn, if it has one, and then
    // records the failure. The empty result tells the caller that there is no stem to share.
    if (std::holds_alternative<EditedProducer::None>(source.value)) {
        if (asked.awaitTurn)
            co_await asked.awaitTurn();
        co_await recordMissingByteSource(version);
        co_return std::nullopt;
    }

    std::optional<QString> interrupted;
    const auto* resource = std::get_if<EditedProducer::Resource>(&source.value);
    // Known too large for the volume, the version fails before its copy begins.
    const qint64 largestFile = version.context.limits.largestFile;
    if (resource && largestFile > 0 && resource->resource.fileSize.value_or(0) > largestFile)
        throw Error::posix(EFBIG, QString::fromUtf8(kTooLargeForVolumeMessage));
    if (const std::optional<TakeOver> taking = takeOver(asked, source))
        interrupted = co_await interruptedFilename(version, *taking);
    // Looking for the interrupted file may have suspended this call, so the context is checked
    // before names are planned from it.
    co_await ensureContextIsCurrent(version);
    // The fields are filled by position, so their order must match the struct. The same query
    // serves prepare and, for a version with a turn, planInTurn; what differs between the two
    // plans is the claims, which are read anew.
    const VariantNamePlanner::VersionQuery query {asked.variant,     asked.asset,
                                                  producerFilename(source).value_or(QString()),
                                                  asked.resources,   asked.targetFolder,
                                                  asked.stem,        asked.namesOriginalAsCompanion,
                                                  interrupted,       version.context.limits};
    // Asked for ahead of staging, and only when the bytes are expected from the library: not when
    // an interrupted file may be taken over, nor when another placement's file can be copied.
    if (resource && !interrupted && !reuseSource(version))
        services.resourceWriter->prepareResource(resource->resource, version.assetId());
    Task<Prepared> preparing = prepare(version, query);
    const Prepared prepared = co_await std::move(preparing);

    // The planner has the last word on a takeover: a name found by interruptedFilename is a
    // proposal in the query. No staging name was journalled on this path, so there is none to
    // forget.
    if (prepared.variant.isInterrupted) {
        if (asked.awaitTurn)
            co_await asked.awaitTurn();
        // The wait for the turn can be long, so the context is checked again before the commit.
        co_await ensureContextIsCurrent(version);
        Task<QString> committing = commitInterrupted(version, prepared.variant);
        const QString stem = co_await std::move(committing);
        co_return stem;
    }
    Task<QString> staging = stageAndCommit(version, prepared, std::move(source), query, inFlight);
    const QString stem = co_await std::move(staging);
    co_return stem;
}

Task<Prepared> VariantExporter::Implementation::prepare(const Version& version,
                                                       VariantNamePlanner::VersionQuery query)
{
    // The staging name is journalled in the same hop, unless the version's file is already in place.
    const QString stagingName = StagedVersionWriter::newStagingName();
    // The captures are evaluated here, before the hop: the claims come from the record router on
    // the calling thread, and the closure takes its own copies to the executor.
    Task<PreparedVariant> preparing = version.context.io->run(
        [resolver = services.destinationResolver, query, claims = claims(version),
         journal = m_writer.stagingNameJournal(version.context, version.request.relativeFolder, stagingName)] {
            const PreparedVariant prepared = VariantNamePlanner(resolver).prepareVersion(query, claims);
            // Runs after the planning, so a plan that throws leaves no journal line, and an
            // interrupted file that is taken over gets no staging name.
            if (!prepared.isInterrupted)
                journal();
            return prepared;
        });
    std::optional<PreparedVariant> planned;
    std::exception_ptr failure;
    try {
        planned = co_await std::move(preparing);
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the exception is carried out of it
        // before the name is forgotten.
        failure = std::current_exception();
    }
    // The hop may have failed after the line was written, so the name is forgotten in either case.
    // forgetStagingName ends by throwing, which is why planned is known to hold a value below.
    if (failure) {
        Task<void> forgetting = forgetStagingName(version, stagingName, failure);
        co_await std::move(forgetting);
    }
    co_return Prepared {std::move(*planned), stagingName};
}

Task<void> VariantExporter::Implementation::recordMissingByteSource(const Version& version) const
{
    const Request& request = version.request;
    const VariantFailures::MissingByteSource missing = VariantFailures::missingByteSource(request.variant);
    const Date failedAt = services.clock->now();
    // A cancelled export is not a failure of the asset: nothing is counted or recorded for it, and
    // only the log line at the end is written.
    const bool cancelled = co_await isCancelled();
    if (const std::shared_ptr<Host> host = services.host.lock(); host && !cancelled) {
        const ExportFailureSignal signal(AutoSyncFailureCategory::resourceMissing, missing.message, missing.text);
        const std::shared_ptr<ExportQueueCoordinating> queue = services.queue.lock();
        // The failure is booked on the run that is current now; the request's generation serves
        // when the queue is gone.
        const qint64 generation = queue ? queue->generation() : request.generation;
        host->countVariantFailure(generation, request.job, request.variant, signal, failedAt);
        try {
            // The host is captured weakly and locked again, because it may go while the store is
            // being opened. The version can be captured by reference since the task is awaited in
            // this call. A store that cannot be used leaves the count made above in place.
            Task<void> recording = services.recordStoreRouter.withRecordStore(
                storeScope(version.placement()),
                [weakHost = services.host, generation, &version, signal, reason = missing.reason, failedAt](auto&) {
                    if (const std::shared_ptr<Host> current = weakHost.lock()) {
                        current->commitVariantRecord(generation, version.assetId(), version.placement(),
                                                     version.request.variant, signal, reason, failedAt);
                    }
                });
            co_await std::move(recording);
        } catch (...) {
            // The record stays as it was; the failure is counted and logged.
        }
    }
    variantExporterLogger().error("No %{public}s byte source for id: %{public}s", toRawValue(request.variant),
                                  version.assetId());
}

Task<std::optional<QString>> VariantExporter::Implementation::interruptedFilename(const Version& version,
                                                                                  TakeOver takeOver) const
{
    const Request& request = version.request;
    const RecordStoreRouter& router = services.recordStoreRouter;
    // Asked twice, before and after the file is read. If the record or the selected folder has
    // changed in between, the size belongs to an outdated question and the export is cancelled.
    const auto recordedName = [&] {
        return router.interruptedFilename(version.assetId(), version.placement(), request.variant,
                                          request.relativeFolder, request.subfolder);
    };
    const std::optional<QString> name = recordedName();
    if (!name)
        co_return std::nullopt;
    const std::optional<QString> root = services.destination.selectedFolderURL();
    // The file is examined on the destination's executor. An error while reading the size, or a
    // JPEG without both markers, gives no size, and the version is then staged as usual.
    Task<std::optional<qint64>> reading = version.context.io->run(
        [fileSystem = services.fileSystem, path = pathInFolder(request.targetFolder, *name),
         isJPEG = takeOver.isJPEG]() -> std::optional<qint64> {
            std::optional<qint64> size;
            try {
                size = fileSystem->regularFileSize(path);
            } catch (const std::exception&) {
                return std::nullopt;
            }
            if (size && isJPEG && !isWholeJPEG(*fileSystem, path, *size))
                return std::nullopt;
            return size;
        });
    const std::optional<qint64> size = co_await std::move(reading);
    co_await guard.ensureRunIsCurrent(request.generation);
    // The store may have moved on while the size was read.
    if (services.destination.selectedFolderURL() != root || recordedName() != name)
        throw CancellationError();
    // An empty file is not an export: it may merely hold the name for a commit that did not
    // finish.
    if (!size || *size < 1)
        co_return std::nullopt;
    // With 2000 bytes expected and 1500 found, the file is a partial copy and is not taken over.
    // An expected size that is missing or 0 cannot be compared, so the file is accepted.
    if (takeOver.expectedSize && *takeOver.expectedSize > 0 && *takeOver.expectedSize != *size)
        co_return std::nullopt;
    co_return name;
}

std::optional<RecordStoreRouter::ReuseSource> VariantExporter::Implementation::reuseSource(const Version& version) const
{
    // Looked up at each call rather than stored: the answer may differ between the decision to
    // prepare the resource and the start of staging, and the later one decides where the bytes
    // come from.
    return services.recordStoreRouter.reuseSource(version.assetId(), version.request.variant, version.placement());
}

VariantNamePlanner::Claims VariantExporter::Implementation::claims(const Version& version) const
{
    // Reads the claims as they stand at the moment of the call. planInTurn relies on this to see
    // names that were committed while the version waited.
    auto [folder, own] = services.recordStoreRouter.filenameClaims(version.placement(), version.request.subfolder,
                                                                  version.assetId(), version.request.variant);
    return {std::move(folder), std::move(own)};
}

// The file already lies under its final name, so nothing is staged and the commit is begun on the
// planned path directly.
Task<QString> VariantExporter::Implementation::commitInterrupted(const Version& version, PreparedVariant prepared)
{
    FinalCommitRecords records = commitRecords(version, prepared.slot);
    Task<TaskHandle<CommitOutcome>> beginning = records.beginFinalCommit(FinalCommit::interrupted(prepared.path));
    const TaskHandle<CommitOutcome> task = co_await std::move(beginning);
    const CommitOutcome outcome = co_await task.value();
    // Checked before the outcome is looked at, so a stale context is reported ahead of the
    // commit's own error.
    co_await ensureContextIsCurrent(version);
    // A failed commit arrives as a value and not as an exception, so its error has to be thrown
    // here.
    if (outcome.kind != CommitOutcome::Kind::committed)
        std::rethrow_exception(outcome.error);
    completion(version);
    co_return committedStem(prepared.slot, outcome.filename);
}

Task<QString> VariantExporter::Implementation::stageAndCommit(const Version& version, Prepared prepared,
                                                              EditedProducer source,
                                                              VariantNamePlanner::VersionQuery query,
                                                              InFlightVariant& inFlight)
{
    const Request& request = version.request;
    const QString plannedFilename = lastPathComponent(prepared.variant.path);
    FinalCommitRecords records = commitRecords(version, prepared.variant.slot);
    std::exception_ptr failure;
    try {
        // A version without a turn is marked in progress at once under the planned name. One with
        // a turn is marked later by planInTurn, because names committed by others meanwhile may
        // change its own.
        if (!request.awaitTurn) {
            Task<void> marking = markInProgress(version, records, plannedFilename, inFlight);
            co_await std::move(marking);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // prepare has journalled the staging name, but the writer does not have it yet, so a failure
    // at this point must take it back here.
    if (failure) {
        Task<void> forgetting = forgetStagingName(version, prepared.stagingName, failure);
        co_await std::move(forgetting);
    }

    StagedVersionWriter::Request write;
    write.production.source = std::move(source);
    if (const auto reuse = reuseSource(version))
        write.production.reuse = StagingFileProducer::ReuseSource {reusePath(*reuse)};
    write.production.relativeFolder = request.relativeFolder;
    write.production.assetId = version.assetId();
    write.production.variant = request.variant;
    write.production.context = version.context;
    write.commit = {{}, prepared.variant.slot, plannedFilename, version.assetId(), request.variant};
    write.targetFolder = request.targetFolder;
    write.creationDate = request.asset.creationDate;
    write.stagingName = prepared.stagingName;
    // The callback refers to the version, the records and inFlight by reference. They live in this
    // frame or its callers' until the write has been awaited below. The query is copied, as the
    // callback must own it.
    if (request.awaitTurn) {
        write.beforeCommit = [this, &version, &records, query, &inFlight] {
            return planInTurn(version, records, query, inFlight);
        };
    }
    ProductionSteps productionSteps(*this, version);
    // The slot is copied and not moved, because it is needed once more for the stem at the end.
    CommitSteps commitSteps(*this, version, records, prepared.variant.slot);
    Task<QString> writing = m_writer.write(productionSteps, commitSteps, std::move(write));
    const QString committed = co_await std::move(writing);

    // Reset on success only. After a failure it still names the version, so the caller can see
    // what was under way.
    inFlight.assetId.reset();
    completion(version);
    variantExporterLogger().info("Exported %{private,mask.hash}s variant: %{public}s -> %{private,mask.hash}s asset: "
                                 "%{public}s",
                                 committed, toRawValue(request.variant), request.targetFolder, version.assetId());
    // Built from the name the writer returned and not from the planned one, since a numbered slot
    // may have ended up under another number.
    co_return committedStem(prepared.variant.slot, committed);
}

Task<QString> VariantExporter::Implementation::planInTurn(const Version& version, FinalCommitRecords& records,
                                                          VariantNamePlanner::VersionQuery query,
                                                          InFlightVariant& inFlight)
{
    // Called without a test: stageAndCommit installs this step only when the request has a turn to
    // wait for.
    co_await version.request.awaitTurn();
    co_await ensureContextIsCurrent(version);
    // Plans a second time with claims read after the wait. Unlike prepare, it journals nothing,
    // because the staging name is already journalled and stays the same.
    Task<PreparedVariant> planning = version.context.io->run(
        [resolver = services.destinationResolver, query = std::move(query), claims = claims(version)] {
            return VariantNamePlanner(resolver).prepareVersion(query, claims);
        });
    const QString plannedFilename = lastPathComponent((co_await std::move(planning)).path);
    Task<void> marking = markInProgress(version, records, plannedFilename, inFlight);
    co_await std::move(marking);
    co_return plannedFilename;
}

Task<void> VariantExporter::Implementation::forgetStagingName(const Version& version, QString stagingName,
                                                              std::exception_ptr failure)
{
    Task<void> forgetting = m_writer.forgetStagingName(version.context, std::move(stagingName));
    co_await std::move(forgetting);
    // The function has no normal return, and its callers count on that. The failure must not be
    // null.
    std::rethrow_exception(failure);
}

Task<void> VariantExporter::Implementation::markInProgress(const Version& version, FinalCommitRecords& records,
                                                           QString plannedFilename, InFlightVariant& inFlight)
{
    co_await ensureContextIsCurrent(version);
    // Display only: with the host gone, the record is still marked below.
    if (const std::shared_ptr<Host> host = services.host.lock()) {
        host->progressState().setCurrentAssetFilename(plannedFilename);
        host->setCurrentJobVariant(version.request.variant);
    }
    // Set before the record is written, so that the caller already knows the version if the write
    // fails or is interrupted.
    inFlight = {version.assetId(), version.request.variant};
    co_await records.markVariantInProgress(plannedFilename);
    // Writing the record may have suspended the call; a context that went stale meanwhile stops
    // the version before it goes further.
    co_await ensureContextIsCurrent(version);
}

FinalCommitRecords VariantExporter::Implementation::commitRecords(const Version& version, const Slot& slot)
{
    const Request& request = version.request;
    // Filled by position, so the order must match the struct. The negated isSuffix is true for a
    // fixed slot, whose name was given rather than numbered.
    FinalCommitRecords::Version committed {version.placement(),
                                           request.relativeFolder,
                                           request.subfolder,
                                           version.assetId(),
                                           request.variant,
                                           !isSuffix(slot),
                                           request.standsInForEdited,
                                           request.asset.creationDate,
                                           request.moveQueued,
                                           request.renamed};
    // The callback keeps a reference to the version, so the returned records must not outlive the
    // frame that holds it.
    return FinalCommitRecords(services.recordStoreRouter, runner, services.fileSystem, version.context,
                              [this, &version] { checkContext(version); }, std::move(committed));
}

Task<FinalNamePlanner::Plan> VariantExporter::Implementation::plan(const Version& version, Slot slot,
                                                                   QString stagedFile) const
{
    const Request& request = version.request;
    const qint64 generation = version.context.generation;
    // The planner gets two questions to ask while it works: whether a name is claimed by another
    // record, and whether the run has moved on. Both capture copies or weak handles, apart from
    // the router, which is borrowed.
    FinalNamePlanner::Request planning {std::move(slot), std::move(stagedFile), request.hasNoPairedCompanion,
                                        version.context.io,
                                        [router = &services.recordStoreRouter, placement = version.placement(),
                                         subfolder = request.subfolder, assetId = version.assetId(),
                                         variant = request.variant](QString name) {
                                            return isNameClaimed(router, std::move(name), placement, subfolder,
                                                                 assetId, variant);
                                        },
                                        [queue = services.queue, generation] {
                                            return hasRunMovedOn(queue, generation);
                                        }};
    const TaskHandle<FinalNamePlanner::Plan> task =
        spawn([planner = m_planner, planning = std::move(planning)] { return planner->plan(planning); });
    std::optional<FinalNamePlanner::Plan> plan;
    std::exception_ptr failure;
    try {
        // Planning runs as a task of its own, so a cancellation of this call is handed on to it
        // through the handler.
        Task<FinalNamePlanner::Plan> awaiting = withCancellationHandler(task.value(), [task] { task.cancel(); });
        plan = co_await std::move(awaiting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the rethrow: if the run has ended, the caller learns that and not an error the
    // planner met on the way out.
    co_await guard.ensureRunIsCurrent(generation);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*plan);
}

void VariantExporter::Implementation::showFilename(const QString& filename) const
{
    if (const std::shared_ptr<Host> host = services.host.lock())
        host->progressState().setCurrentAssetFilename(filename);
}

std::shared_ptr<void> VariantExporter::Implementation::beginStage(const Version& version) const
{
    const std::shared_ptr<ExportQueueCoordinating> queue = services.queue.lock();
    // No stage is opened for a job that is no longer the measured one, so a late export does not
    // add time to its successor. Callers must accept a null token.
    if (!queue || !version.measurement || !queue->isCurrent(version.measurement))
        return nullptr;
    std::shared_ptr<ExportQueueCoordinating::MeasurementStage> stage = queue->beginStage(version.measurement);
    if (!stage)
        return nullptr;
    // The pointer is null on purpose; what counts is the deleter, which ends the stage when the
    // last copy goes. Such a token tests as false even while its stage is open, so it must not be
    // used as a flag.
    return std::shared_ptr<void>(nullptr, [weakQueue = services.queue, stage](void*) {
        if (const std::shared_ptr<ExportQueueCoordinating> current = weakQueue.lock())
            current->endStage(stage);
    });
}

void VariantExporter::Implementation::completion(const Version& version) const
{
    const std::shared_ptr<ExportQueueCoordinating> queue = services.queue.lock();
    if (queue && version.measurement)
        queue->completion(version.measurement);
}

void VariantExporter::Implementation::clearRenderActivity(qint64 generation) const
{
    const std::shared_ptr<ExportQueueCoordinating> queue = services.queue.lock();
    const std::shared_ptr<Host> host = services.host.lock();
    // An export of an earlier run may end after a new one has begun; comparing generations keeps
    // it from clearing the new run's activity.
    if (queue && host && queue->generation() == generation)
        host->progressState().setRenderActivity(std::nullopt);
}

VariantExporter::VariantExporter(Services services)
    : d(std::make_shared<Implementation>(std::move(services)))
{
}

VariantExporter::~VariantExporter()
{
    // Exports that are still suspended share the implementation, so it may live on after this
    // destructor. Its ties to the outside are therefore cut here and not left to its own
    // destruction.
    d->guard.detach();
    // The handler points to the implementation without owning it, so the queue must not keep it
    // beyond this point.
    if (const std::shared_ptr<ExportQueueCoordinating> queue = d->services.queue.lock())
        queue->setStagingEndedHandler(nullptr);
    // Exports still finishing keep the implementation; their groups must not outlive the stores.
    d->runner.end();
}

Task<std::optional<QString>> VariantExporter::exportVariant(Request request, InFlightVariant& inFlight)
{
    // Passes a shared handle, so the coroutine keeps the implementation alive by itself. inFlight
    // stays a reference and must outlive the returned task.
    return Implementation::exportVariant(d, std::move(request), inFlight);
}

Task<ExportDestinationContext> VariantExporter::resolveContext(ExportPlacement placement, qint64 generation) const
{
    return d->guard.resolveContext(std::move(placement), generation);
}

Task<void> VariantExporter::ensureContextIsCurrent(ExportDestinationContext context, ExportPlacement placement) const
{
    return d->guard.ensureContextIsCurrent(std::move(context), std::move(placement));
}

std::optional<TaskHandle<CommitOutcome>> VariantExporter::finalCommitTask() const
{
    return d->runner.finalCommitTask();
}

const ExportDestinationResolver& VariantExporter::destinationResolver() const
{
    return d->services.destinationResolver;
}

RecordStoreRouter& VariantExporter::recordStoreRouter()
{
    return d->services.recordStoreRouter;
}

} // namespace lv
