/*
 * Exports the wanted versions of one library asset into its destination folder. The job captures
 * the destination, reads the asset's snapshot, picks the versions to write, prepares the folder
 * and a shared stem, and then writes the versions in a fixed order. These steps hand their results
 * on through members, so their order matters: the stem, for example, needs the records, the
 * directory and the context. Suspensions are followed by checks that the owner still exists or the
 * run is still current. A destination failure is returned as a signal, while other failures end in
 * a record or a quiet stop.
 */
#include "export/assetexportjob.h"

#include "export/exportsettings.h"
#include "export/librarysnapshotreadahead.h"
#include "export/runaccounting.h"
#include "platform/async/clock.h"

#include "destination/exportdestination.h"
#include "model/library/editedresourceunavailableerror.h"
#include "model/records/exportvariantreason.h"
#include "model/records/originalcompanionnames.h"
#include "model/records/timelineplacementwithoutmontherror.h"
#include "model/runs/variantbytesource.h"
#include "persistence/files/destinationioexecuting.h"
#include "persistence/files/exportdirectoryresolving.h"
#include "persistence/files/filenameclaims.h"
#include "photolibrary/photolibraryservice.h"
#include "pipeline/exporterror.h"
#include "pipeline/exportqueuecoordinating.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "pipeline/unfinishedfinalfiles.h"
#include "pipeline/variantnameplanner.h"
#include "platform/async/cancellation.h"
#include "platform/core/erroras.h"
#include "platform/core/errorsignature.h"
#include "platform/core/pathnames.h"
#include "records/exportplacementresolver.h"
#include "records/exportvariantqueries.h"
#include "records/recordstorerouter.h"

#include <QPointer>
#include <QScopeGuard>

#include <array>
#include <tuple>
#include <utility>
#include <stdexcept>

namespace lv {

namespace {

// Originals come before edited versions, which lets an original-side version finish behind the one
// that follows it. The list of versions to export inherits this order.
constexpr std::array kExportOrder{ExportVariant::original, ExportVariant::originalPairedVideo, ExportVariant::edited,
                                  ExportVariant::editedPairedVideo};

const QString kAssetNotFound = QStringLiteral("Asset not found");
const QString kOriginalBackedUp = QStringLiteral("Edited resource unavailable; original backed up as _orig");

// A caught failure: its exception kept alive beside the error it holds.
struct CaughtError {
    // `error` points into the exception that `pointer` keeps alive, so the two must stay together.
    // Members are initialised in the order of their declaration, and the other two are worked out
    // from `pointer`, so it has to come first.
    std::exception_ptr pointer;
    const std::exception* error = nullptr;
    bool isCancellation = false;

    explicit CaughtError(std::exception_ptr caught)
        : pointer(std::move(caught))
        , error(errorAs<std::exception>(pointer))
        , isCancellation(errorAs<CancellationError>(pointer) != nullptr)
    {
        // Something thrown that is no std::exception gets this stand-by error, so `error` is never
        // null. It is static because `error` may point to it for as long as the object is used.
        static const std::runtime_error unknown("Unknown error");
        if (!error)
            error = &unknown;
    }
};

// A finished record without a file name does not count, since it names no file that could be the
// backup.
bool isDone(const QMap<ExportVariant, ExportVariantRecord>& records, ExportVariant variant)
{
    const auto record = records.constFind(variant);
    return record != records.constEnd() && record->status == ExportStatus::done && record->filename && !record->filename->isEmpty();
}

// The continuation is taken out before it is resumed, so a second call finds nothing and does
// nothing. Both the rename and the end of a version call this, and a continuation may be resumed
// only once. The value tells the waiter which came first: false for the rename, true for the end.
void proceedOnce(const std::shared_ptr<std::optional<Continuation<bool>>>& proceed, bool ended)
{
    if (std::optional<Continuation<bool>> resume = std::exchange(*proceed, std::nullopt))
        resume->resume(ended);
}

std::optional<QString> pairedVideoExtension(const QList<ResourceDescriptor>& resources)
{
    // The first paired video decides, even if its name has no extension; later ones are not looked
    // at.
    for (const ResourceDescriptor& resource : resources) {
        if (resource.type != AssetResourceType::pairedVideo)
            continue;
        const QString extension = pathExtension(resource.originalFilename);
        return extension.isEmpty() ? std::nullopt : std::optional(extension);
    }
    return std::nullopt;
}

QString describedResources(const QList<ResourceDescriptor>& resources)
{
    QStringList parts;
    for (const ResourceDescriptor& resource : resources)
        parts << QStringLiteral("%1:%2").arg(static_cast<int>(resource.type)).arg(resource.originalFilename);
    return parts.join(QStringLiteral(", "));
}

} // namespace

AssetExportJob::AssetExportJob(Services services, ExportJob job, qint64 generation)
    : m_services(std::move(services))
    , m_job(std::move(job))
    , m_generation(generation)
{
}

// Picks the version that a failure of the whole job is recorded against: the one being written,
// else the first that was eligible. A failure before the versions were chosen, such as a folder
// check that throws, falls to the original.
ExportVariant AssetExportJob::failedVariant() const
{
    if (m_inFlight.assetId)
        return m_inFlight.variant;
    return m_eligibilityChecked ? m_firstEligible : ExportVariant::original;
}

// The owner can go away while the job is suspended, and the services must not be used after that.
// The check therefore stands between a co_await and the next use of a service, and it ends the job
// in the same way as a cancellation.
void AssetExportJob::requireOwner() const
{
    if (!m_services.owner)
        throw CancellationError();
}

bool AssetExportJob::isCurrent(qint64 generation) const
{
    return m_services.queue.generation() == generation;
}

Task<std::optional<ExportFailureSignal>> AssetExportJob::run()
{
    std::optional<ExportFailureSignal> result;
    std::exception_ptr failure;
    // The exception is carried out of the handler because C++ allows no co_await inside a catch
    // block, and handling the failure has to wait. The folder access is ended before that
    // handling, so it ends on success and failure alike.
    try {
        auto running = exportAsset();
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Without the owner neither the destination nor the accounting may be touched, so the result
    // is dropped.
    if (!m_services.owner)
        co_return std::nullopt;
    endRootAccess();
    if (!failure)
        co_return result;
    auto handled = handleJobFailure(std::move(failure));
    co_return co_await std::move(handled);
}

void AssetExportJob::endRootAccess()
{
    // The member is cleared as it is read, so a second call cannot end the same access twice. It
    // is empty when the job stopped before it had access.
    if (const std::optional<QString> root = std::exchange(m_root, std::nullopt))
        m_services.destination.endFolderAccess(*root);
}

// Stricter than ensureRunIsCurrent: the selected folder and the configured destination id must
// also be those seen at the start. It covers the steps before the export context exists; later
// ones ask the exporter to check the context instead.
Task<void> AssetExportJob::ensureJobIsCurrent() const
{
    co_await checkCancellation();
    if (!isCurrent(m_generation) || m_services.destination.selectedFolderURL() != m_initialDestinationURL
        || m_services.router.configuredDestinationId(m_job.placement) != m_initialDestinationId)
        throw CancellationError();
}

// A job without awaitTurn goes ahead at once. The owner is checked even then, so callers need no
// check of their own after taking a turn.
Task<void> AssetExportJob::takeTurn() const
{
    if (m_services.awaitTurn)
        co_await m_services.awaitTurn();
    requireOwner();
}

Task<void> AssetExportJob::ensureRunIsCurrent() const
{
    co_await checkCancellation();
    if (!isCurrent(m_generation))
        throw CancellationError();
}

Task<std::optional<ExportFailureSignal>> AssetExportJob::exportAsset()
{
    const ExportJob& job = m_job;
    auto entry = ensureRunIsCurrent();
    co_await std::move(entry);
    // Both values are captured before the wait for validation. If the user picks another folder
    // during that wait, the comparison afterwards differs and the job is cancelled, so nothing is
    // written to a folder it was not started for.
    m_initialDestinationURL = m_services.destination.selectedFolderURL();
    m_initialDestinationId = m_services.router.configuredDestinationId(job.placement);
    auto validation = m_services.destination.waitForValidationToSettle();
    co_await std::move(validation);
    requireOwner();
    auto validated = ensureJobIsCurrent();
    co_await std::move(validated);
    // A timeline placement takes its folder from the month, so a missing month stops the job
    // before the library is read.
    if (job.placement.kind == ExportPlacement::Kind::timeline && !job.placement.timelineYearMonth())
        throw TimelinePlacementWithoutMonthError();
    auto reading = m_services.snapshots.snapshot(
        {job.assetLocalIdentifier, job.settings.livePhotosPaired, m_generation});
    std::optional<LibraryAssetSnapshot> snapshot = co_await std::move(reading);
    requireOwner();
    auto read = ensureJobIsCurrent();
    co_await std::move(read);
    if (!snapshot) {
        auto missing = handleMissingAsset(m_services.clock->now());
        co_await std::move(missing);
        co_return std::nullopt;
    }
    m_snapshot = std::move(*snapshot);
    if (!chooseVariants())
        co_return std::nullopt;
    auto prepared = prepareFolder();
    co_await std::move(prepared);
    requireOwner();
    auto exported = exportVariants();
    co_return co_await std::move(exported);
}

bool AssetExportJob::chooseVariants()
{
    const AssetDescriptor& asset = m_snapshot.descriptor;
    const ExportPlacement& placement = m_job.placement;
    // m_wanted holds what the settings ask for, and m_ordered below holds what is still to be
    // written. Both are needed later: naming depends on the wanted versions, even those finished
    // earlier, while the loop runs over the ordered ones. With original and edited wanted and the
    // original done, m_ordered is just the edited version.
    m_wanted = variantsFor(m_job.settings.selection, asset,
                               placement.kind == ExportPlacement::Kind::sharedAlbum, m_services.settings.convertHEICToJPEG(),
                               m_job.settings.livePhotosPaired);
    m_records = m_services.router.variantRecords(asset.id, placement);
    for (ExportVariant variant : kExportOrder) {
        if (m_wanted.contains(variant) && variantNeedsExport(variant, m_records))
            m_ordered << variant;
    }
    // An asset with nothing left to do is not counted as skipped; that count is for versions that
    // need an export but may not be tried now.
    if (m_ordered.isEmpty()) {
        m_logger.debug("All required variants already .done for id: %{public}s", asset.id);
        return false;
    }
    // One eligible version is enough to go on. The others stay in m_ordered, since the loop asks
    // about each of them again when its turn comes.
    for (ExportVariant variant : m_ordered) {
        if (m_services.accounting.isVariantEligible(asset.id, placement, variant)) {
            m_firstEligible = variant;
            m_eligibilityChecked = true;
            return true;
        }
    }
    // The asset counts once, however many of its versions were refused.
    m_services.accounting.countSkipped(1);
    return false;
}

Task<void> AssetExportJob::prepareFolder()
{
    const AssetDescriptor& asset = m_snapshot.descriptor;
    const ExportPlacement& placement = m_job.placement;
    // Per-asset debug lines are formatted only when their category is on.
    const bool debugging = m_logger.isDebugEnabled();
    if (debugging) {
        m_logger.debug("Export begin id: %{public}s type: %ld hasAdjustments: %{bool}d dims: %ldx%ld", asset.id,
                       static_cast<qint64>(asset.mediaType), asset.hasAdjustments, asset.pixelWidth,
                       asset.pixelHeight);
    }
    // The root is kept in a member so that run() can end the access however the job leaves.
    m_root = m_services.destination.accessedFolderURL();
    if (!m_root)
        throw ExportError::exportFolderInaccessible();
    if (debugging)
        m_logger.debug("Begin scoped access for: %{private,mask.hash}s", *m_root);
    m_subfolder = ExportPlacementResolver::videoSubfolderName(asset.mediaType, m_job.settings.videoLayout);
    m_directoryPath = ExportPlacementResolver::directoryPath(placement, m_subfolder);
    auto resolving = m_services.variantExporter.resolveContext(placement, m_generation);
    m_context = co_await std::move(resolving);
    requireOwner();
    // The work runs on the context's executor with its own copies and no pointer to the job. The
    // limits are asked of the resolved directory, so they describe the volume that the files will
    // land on.
    auto creating = m_context->io->run(
        [directories = m_context->directories, path = m_directoryPath] {
            QString directory = directories->resolveDirectory(path, true);
            const VolumeLimits limits = VolumeLimits::of(directory);
            return std::pair(std::move(directory), limits);
        });
    std::tie(m_directory, m_context->limits) = co_await std::move(creating);
    requireOwner();
    // The destination may have changed while the directory was being resolved. This check comes
    // before any unfinished file is removed from it.
    auto created = m_services.variantExporter.ensureContextIsCurrent(*m_context, placement);
    co_await std::move(created);
    requireOwner();
    if (debugging)
        m_logger.debug("Asset resources: %{private,mask.hash}s", describedResources(m_snapshot.resources));
    auto removing = removeUnfinishedFiles();
    const QSet<ExportVariant> unfinished = co_await std::move(removing);
    requireOwner();
    // A record whose file was not whole lends no stem: its name is free again.
    QMap<ExportVariant, ExportVariantRecord> lending = m_records;
    for (const ExportVariant variant : unfinished)
        lending.remove(variant);
    std::optional<ExportRecord> existing;
    if (!lending.isEmpty()) {
        // A placement without a month gets a default one. The stem lookup reads only the versions'
        // records, so these numbers do not affect its result.
        const ExportPlacement::YearMonth month = placement.timelineYearMonth().value_or(ExportPlacement::YearMonth{});
        existing = ExportRecord{asset.id, month.year, month.month, m_directoryPath, lending};
    }
    m_stem = m_services.variantExporter.destinationResolver().existingStem(existing, asset, m_snapshot.resources);
    // A lent stem is kept unless a reverted edit has to move off it; without one, a fresh stem is
    // planned for files that belong together. When neither applies, m_stem stays as it is, and an
    // empty one leaves the naming to the version's own commit.
    const std::optional<VariantNamePlanner::GroupStemQuery> group = m_stem ? revertedOriginalQuery() : groupStemQuery();
    if (!group)
        co_return;
    auto turn = takeTurn();
    co_await std::move(turn);
    // Moving off the edited files' names, those names count as taken.
    const std::optional<ExportVariant> ownVariant = m_stem ? std::optional(ExportVariant::original) : std::nullopt;
    // The claims are read after the turn has been taken, because they could change during the
    // wait. From here on the planner works with copies of them.
    const auto [folderClaims, ownClaims] = m_services.router.filenameClaims(placement, m_subfolder, asset.id,
                                                                               ownVariant);
    auto planning = m_context->io->run(
        [planner = VariantNamePlanner(m_services.variantExporter.destinationResolver()), query = *group,
         claims = VariantNamePlanner::Claims{folderClaims, ownClaims}] {
            return planner.planGroupStem(query, claims);
        });
    m_stem = co_await std::move(planning);
    requireOwner();
    auto planned = m_services.variantExporter.ensureContextIsCurrent(*m_context, placement);
    co_await std::move(planned);
}

Task<QSet<ExportVariant>> AssetExportJob::removeUnfinishedFiles() const
{
    const AssetDescriptor& asset = m_snapshot.descriptor;
    QList<UnfinishedFinalFiles::Candidate> candidates;
    // Only files that this job could have to replace are candidates: interrupted, named and in the
    // same subfolder. The name must also be a valid path component, as it is joined to the
    // directory and the result may be removed.
    for (auto record = m_records.cbegin(); record != m_records.cend(); ++record) {
        if (!record->wasInterrupted() || !record->filename || record->subfolder != m_subfolder
            || !ReconciliationFileChecker::isValidPathComponent(*record->filename))
            continue;
        const EditedProducer source
            = byteSource(record.key(), m_snapshot.resources, asset, m_services.settings.convertHEICToJPEG());
        // The expected size is known only when a library resource supplies the bytes as they are.
        // For any other producer it is passed on as absent.
        const auto* resource = std::get_if<EditedProducer::Resource>(&source.value);
        candidates.append({record.key(), pathInFolder(m_directory, *record->filename),
                           resource ? resource->resource.fileSize : std::nullopt});
    }
    if (candidates.isEmpty())
        co_return {};
    auto removing = m_context->io->run(
        [fileSystem = m_services.fileSystem, candidates] { return UnfinishedFinalFiles::remove(*fileSystem, candidates); });
    co_return co_await std::move(removing);
}

// A reverted edit's original (and its paired video) would take the names its own
// edited files hold under the lent stem: the group then moves on to the next free stem.
std::optional<VariantNamePlanner::GroupStemQuery> AssetExportJob::revertedOriginalQuery() const
{
    // Applies only when the original is wanted and the edited version no longer is. The caller
    // must have set m_stem, which is read below without a test.
    if (!m_wanted.contains(ExportVariant::original) || m_wanted.contains(ExportVariant::edited))
        return std::nullopt;
    const AssetDescriptor& asset = m_snapshot.descriptor;
    const std::optional<ResourceDescriptor> source = originalByteSource(m_snapshot.resources, asset.mediaType);
    if (!source)
        return std::nullopt;
    VariantNamePlanner::GroupStemQuery query;
    query.stem = *m_stem;
    query.mainExtension = pathExtension(lastPathComponent(source->originalFilename));
    query.folder = m_directory;
    QSet<QString> keys{filenameclaims::claimKey(origFileName(query.stem, false, query.mainExtension))};
    if (m_wanted.contains(ExportVariant::originalPairedVideo)) {
        query.pairedExtension = pairedVideoExtension(m_snapshot.resources);
        if (query.pairedExtension)
            keys.insert(filenameclaims::claimKey(origFileName(query.stem, false, *query.pairedExtension)));
    }
    // Suppose the original would become "IMG_1.JPG". If the edited record holds "IMG_1.JPG" in
    // this subfolder, the keys match and a new stem is planned. If it holds "IMG_1.HEIC", they
    // differ, and the original can keep the stem "IMG_1". Names in another subfolder cannot
    // collide, so they are passed over.
    for (const ExportVariant edited : {ExportVariant::edited, ExportVariant::editedPairedVideo}) {
        const auto record = m_records.constFind(edited);
        if (record != m_records.cend() && record->filename && record->subfolder == m_subfolder
            && keys.contains(filenameclaims::claimKey(*record->filename)))
            return query;
    }
    return std::nullopt;
}

std::optional<VariantNamePlanner::GroupStemQuery> AssetExportJob::groupStemQuery() const
{
    const QSet<ExportVariant>& wanted = m_wanted;
    const bool edited = wanted.contains(ExportVariant::edited);
    const bool original = wanted.contains(ExportVariant::original);
    const bool pairsEdited = edited && !original && wanted.contains(ExportVariant::editedPairedVideo);
    const bool pairsOriginal = original && !edited && wanted.contains(ExportVariant::originalPairedVideo);
    // A stem is planned ahead only for files that must share it: an original with its edited
    // version, or one of them with its paired video. A lone original or a lone edited version
    // gives no query.
    if (!(edited && original) && !pairsEdited && !pairsOriginal)
        return std::nullopt;
    const AssetDescriptor& asset = m_snapshot.descriptor;
    const std::optional<ResourceDescriptor> source = originalByteSource(m_snapshot.resources, asset.mediaType);
    if (!source)
        return std::nullopt;
    const QString name = lastPathComponent(source->originalFilename);
    VariantNamePlanner::GroupStemQuery query;
    query.stem = VariantNamePlanner::baseName(deletingPathExtension(name), m_context->limits);
    query.mainExtension = pathExtension(name);
    query.folder = m_directory;
    query.includesOriginalCompanion = edited && original;
    for (const ExportVariantRecord& record : m_records) {
        if (record.wasInterrupted() && record.filename && record.subfolder == m_subfolder)
            query.interruptedFilenames << *record.filename;
    }
    if (wanted.contains(ExportVariant::originalPairedVideo) || wanted.contains(ExportVariant::editedPairedVideo))
        query.pairedExtension = pairedVideoExtension(m_snapshot.resources);
    if (!edited)
        return query;
    const std::optional<QString> editedName = producerFilename(
        editedByteSource(m_snapshot.resources, asset.mediaType, asset, m_services.settings.convertHEICToJPEG()));
    // Without a name for the edited file its extension is unknown, so no names can be tested for
    // the group.
    if (!editedName)
        return std::nullopt;
    // Take a source "IMG_1.HEIC" whose edited file is a JPG. With both versions wanted,
    // mainExtension stays "HEIC" for the original and shownExtension becomes "JPG". With only the
    // edited version and its video wanted, no original is written, so mainExtension itself becomes
    // "JPG".
    if (query.includesOriginalCompanion)
        query.shownExtension = pathExtension(*editedName);
    else
        query.mainExtension = pathExtension(*editedName);
    return query;
}

VariantExporter::Request AssetExportJob::variantRequest(ExportVariant variant) const
{
    VariantExporter::Request request;
    request.variant = variant;
    request.asset = m_snapshot.descriptor;
    request.resources = m_snapshot.resources;
    request.targetFolder = m_directory;
    request.relativeFolder = m_directoryPath;
    request.job = m_job;
    // The stem is taken as it stands now. A version whose end can set the first stem must
    // therefore be settled before the next request is built, and a version is left running behind
    // only once a stem exists.
    request.stem = m_stem;
    // This looks at the wanted versions, not at those still to be written: the original is named
    // as a companion even when the edited file was finished by an earlier job.
    request.namesOriginalAsCompanion = m_wanted.contains(ExportVariant::edited);
    request.generation = m_generation;
    request.subfolder = m_subfolder;
    request.context = m_context;
    // Here the ordered versions count: a paired video that is already done, or not wanted, is not
    // going to follow in this job.
    if (variant == ExportVariant::original)
        request.hasNoPairedCompanion = !m_ordered.contains(ExportVariant::originalPairedVideo);
    else if (variant == ExportVariant::edited)
        request.hasNoPairedCompanion = !m_ordered.contains(ExportVariant::editedPairedVideo);
    return request;
}

Task<std::optional<ExportFailureSignal>> AssetExportJob::exportVariants()
{
    // The lambda is not a coroutine itself; it only calls a member coroutine, which keeps its own
    // pointer to the job. Nothing depends on the lambda object once the call has been made.
    auto body = [this](TaskGroup<VersionEnd>& tails) { return exportVariantsBeside(tails); };
    Task<std::optional<ExportFailureSignal>> exporting = withTaskGroup<VersionEnd>(std::move(body));
    co_return co_await std::move(exporting);
}

// At most one version runs behind the current one: an original-side version under the
// group's stem, whose commit ends while the next version is staged. Its end is handled
// before the current version's, as if it had been awaited in its turn.
Task<std::optional<ExportFailureSignal>> AssetExportJob::exportVariantsBeside(TaskGroup<VersionEnd>& tails)
{
    bool exportedAny = false;
    bool exportedEveryOne = true;
    for (ExportVariant variant : std::as_const(m_ordered)) {
        // Eligibility is asked again because it may have changed while earlier versions were
        // awaited. A refusal also clears exportedEveryOne, which rules out the early hand-off at
        // the last version.
        if (!m_services.accounting.isVariantEligible(m_snapshot.descriptor.id, m_job.placement, variant)) {
            exportedEveryOne = false;
            continue;
        }
        auto current = ensureRunIsCurrent();
        co_await std::move(current);
        // Only the first version of a job with no stem yet is staged before the turn: its names
        // are all planned at its commit.
        const bool stagesAhead = !exportedAny && !m_stem;
        exportedAny = true;
        VariantExporter::Request request = variantRequest(variant);
        if (stagesAhead) {
            request.awaitTurn = m_services.awaitTurn;
        } else {
            auto turn = takeTurn();
            co_await std::move(turn);
        }
        // With a known stem and original, originalPairedVideo and edited to write, the original
        // starts as the tail. The paired video then runs as the current version because the tail
        // is occupied, and both are settled before the edited version starts.
        if (tails.isEmpty() && lendsItsStem(variant)) {
            auto starting = startTail(tails, std::move(request));
            const bool ended = co_await std::move(starting);
            requireOwner();
            // The tail ended before it reported a rename, for example by failing. Its end is
            // settled now, so a failure that ends the job stops it before the next version begins.
            if (ended) {
                auto settling = settleTail(tails);
                const VariantOutcome outcome = co_await std::move(settling);
                if (outcome.endsJob)
                    co_return outcome.signal;
                exportedEveryOne = exportedEveryOne && !outcome.failed;
            }
            continue;
        }
        // This is decided before the export starts, since the exporter receives the hand-off as
        // part of the request.
        if (endsWithCommitOf(variant, exportedEveryOne))
            request.moveQueued = m_services.handOff;
        auto exporting = exportVersion(std::move(request), m_inFlight);
        const VersionEnd end = co_await std::move(exporting);
        requireOwner();
        // The tail is settled even if the current version failed first, which keeps failures in
        // the order of the versions.
        auto settlingEarlier = settleTail(tails);
        const VariantOutcome earlier = co_await std::move(settlingEarlier);
        if (earlier.endsJob) {
            // The run stops with the earlier version's signal; this one's failure is recorded as it is.
            if (end.failure && !errorAs<CancellationError>(end.failure)) {
                auto recording = handleVariantFailure(end.variant, end.failure, m_inFlight);
                co_await std::move(recording);
            }
            co_return earlier.signal;
        }
        auto settling = settle(end, m_inFlight);
        const VariantOutcome outcome = co_await std::move(settling);
        if (outcome.endsJob)
            co_return outcome.signal;
        exportedEveryOne = exportedEveryOne && !earlier.failed && !outcome.failed;
    }
    // A tail can still be running here when every version after it was refused as ineligible,
    // since those are passed over without settling it.
    auto settling = settleTail(tails);
    const VariantOutcome last = co_await std::move(settling);
    if (last.endsJob)
        co_return last.signal;
    // All the versions became ineligible after chooseVariants had found one that was not, so the
    // asset is counted as skipped here instead.
    if (!exportedAny) {
        m_services.accounting.countSkipped(1);
        co_return std::nullopt;
    }
    auto ending = endOfVariantLoop();
    co_return co_await std::move(ending);
}

// The last version has nothing to overlap with, so it runs in the ordinary way. Without a stem the
// next version would have to wait for the name chosen at this one's commit.
bool AssetExportJob::lendsItsStem(ExportVariant variant) const
{
    return m_stem && isOriginalSide(variant) && variant != m_ordered.constLast();
}

Task<bool> AssetExportJob::startTail(TaskGroup<VersionEnd>& tails, VariantExporter::Request request)
{
    // The continuation sits in shared storage because the rename callback and the end of the tail
    // both need it, and either may come after startTail has returned.
    auto proceed = std::make_shared<std::optional<Continuation<bool>>>();
    request.renamed = [proceed] { proceedOnce(proceed, false); };
    Task<bool> renamedOrEnded = withCheckedContinuation<bool>(
        [&](Continuation<bool> resume) {
            *proceed = std::move(resume);
            tails.add(exportTail(std::move(request), proceed));
        },
        QStringLiteral("AssetExportJob::startTail"));
    co_return co_await std::move(renamedOrEnded);
}

Task<AssetExportJob::VersionEnd> AssetExportJob::exportTail(VariantExporter::Request request, Proceed proceed)
{
    // The tail has its own in-flight record, because the current version fills m_inFlight at the
    // same time.
    auto exporting = exportVersion(std::move(request), m_tailInFlight);
    VersionEnd end = co_await std::move(exporting);
    // A version may end without a rename, so the waiter is released here as well; after a rename
    // this call does nothing. A failed export also gets here, because exportVersion returns its
    // failure as a value.
    proceedOnce(proceed, true);
    co_return end;
}

Task<AssetExportJob::VersionEnd> AssetExportJob::exportVersion(VariantExporter::Request request,
                                                             VariantExporter::InFlightVariant& inFlight)
{
    VersionEnd end;
    // The version is noted before the request is moved away, since a failure has to be recorded
    // against it.
    end.variant = request.variant;
    try {
        auto exporting = m_services.variantExporter.exportVariant(std::move(request), inFlight);
        end.stem = co_await std::move(exporting);
    } catch (...) {
        // The failure is stored and not thrown, so the loop decides when to handle it. For a tail,
        // that is ahead of the current version's end, even if the current one finished first.
        end.failure = std::current_exception();
    }
    co_return end;
}

Task<AssetExportJob::VariantOutcome> AssetExportJob::settleTail(TaskGroup<VersionEnd>& tails)
{
    // With no tail the default outcome neither ends the job nor counts as failed, so callers can
    // settle without asking first.
    if (tails.isEmpty())
        co_return VariantOutcome{};
    auto ending = tails.next();
    const std::optional<VersionEnd> end = co_await std::move(ending);
    requireOwner();
    auto settling = settle(*end, m_tailInFlight);
    co_return co_await std::move(settling);
}

Task<AssetExportJob::VariantOutcome> AssetExportJob::settle(VersionEnd end, VariantExporter::InFlightVariant& inFlight)
{
    if (!end.failure) {
        auto done = ensureRunIsCurrent();
        co_await std::move(done);
        // The stem a version was written under is passed on to those that follow. An export that
        // reports none leaves the known stem alone.
        if (end.stem)
            m_stem = end.stem;
        co_return VariantOutcome{};
    }
    auto handling = handleVariantFailure(end.variant, end.failure, inFlight);
    VariantOutcome outcome = co_await std::move(handling);
    requireOwner();
    // The failure handler reports only whether the job ends. The mark is added here so that a
    // failure the job survives still rules out the hand-off.
    outcome.failed = true;
    co_return outcome;
}

void AssetExportJob::withdraw(VariantExporter::InFlightVariant& inFlight)
{
    // The in-progress mark is removed only while this run is current: after a new run has begun,
    // the same mark could be that run's. The local record is cleared in either case.
    if (inFlight.assetId && isCurrent(m_generation))
        m_services.router.clearInProgressVariant(*inFlight.assetId, m_job.placement, inFlight.variant);
    inFlight = {};
}

// The edited fallback is the one export that may follow the last version; it
// needs an edited version left unavailable, which a loop with no failure and no
// skipped version does not leave but for the last version's own record.
bool AssetExportJob::endsWithCommitOf(ExportVariant variant, bool exportedEveryOne) const
{
    if (!m_services.handOff || !exportedEveryOne || variant != m_ordered.constLast())
        return false;
    // The records are read anew, because m_records dates from before the loop and does not show
    // what the versions exported since then have left behind.
    return !hasEditedResourceUnavailable(m_services.router.variantRecords(m_snapshot.descriptor.id, m_job.placement),
                                         m_wanted);
}

Task<AssetExportJob::VariantOutcome> AssetExportJob::handleVariantFailure(
    ExportVariant variant, std::exception_ptr failure, VariantExporter::InFlightVariant& inFlight)
{
    const CaughtError caught(std::move(failure));
    // A cancellation is no failure of the version. It is thrown on to run(), whose handler
    // withdraws the in-progress marks.
    if (caught.isCancellation)
        std::rethrow_exception(caught.pointer);
    auto turn = takeTurn();
    co_await std::move(turn);
    auto current = ensureRunIsCurrent();
    co_await std::move(current);
    // Lost access to the library stops the run with no signal, and the version gets no failure
    // record for it.
    if (m_services.accounting.stopRunIfPhotosAccessRevoked(*caught.error))
        co_return VariantOutcome{true, std::nullopt};
    const QString& assetId = m_snapshot.descriptor.id;
    m_logger.error("Variant %{public}s failed for id: %{public}s error: %{private,mask.hash}s [%{public}s]",
                   toRawValue(variant), assetId, describeError(*caught.error), errorSignature(*caught.error));
    auto recording = m_services.accounting.recordVariantFailure(assetId, m_job.placement, variant, caught.pointer, m_services.clock->now());
    const ExportFailureSignal signal = co_await std::move(recording);
    // This happens after the failure is recorded. A later failure of the job is then no longer put
    // down to this version, and a later cancellation does not withdraw its mark.
    inFlight = {};
    // A destination failure would meet the next version too, so it ends the job and is passed up.
    // Any other failure concerns this version alone, and the loop goes on.
    if (isDestinationFailure(signal.category))
        co_return VariantOutcome{true, signal};
    co_return VariantOutcome{false, std::nullopt};
}

Task<std::optional<ExportFailureSignal>> AssetExportJob::handleJobFailure(std::exception_ptr failure)
{
    const CaughtError caught(std::move(failure));
    const ExportJob& job = m_job;
    if (caught.isCancellation) {
        m_logger.info("Export cancelled for id: %{public}s", job.assetLocalIdentifier);
        // Two versions can be under way at once, so both marks are withdrawn.
        withdraw(m_inFlight);
        withdraw(m_tailInFlight);
        co_return std::nullopt;
    }
    try {
        auto turn = takeTurn();
        co_await std::move(turn);
    } catch (const CancellationError&) {
        // A cancellation during the wait for the turn leaves the original failure unrecorded and
        // gives no signal.
        co_return std::nullopt;
    }
    if (!isCurrent(m_generation) || m_services.accounting.stopRunIfPhotosAccessRevoked(*caught.error))
        co_return std::nullopt;
    m_logger.error("Export failed for id: %{public}s error: %{private,mask.hash}s [%{public}s]",
                   job.assetLocalIdentifier, describeError(*caught.error), errorSignature(*caught.error));
    auto recording = m_services.accounting.recordVariantFailure(job.assetLocalIdentifier, job.placement, failedVariant(),
                                          caught.pointer, m_services.clock->now());
    const ExportFailureSignal signal = co_await std::move(recording);
    if (isDestinationFailure(signal.category))
        co_return signal;
    co_return std::nullopt;
}

Task<std::optional<ExportFailureSignal>> AssetExportJob::endOfVariantLoop()
{
    // The records are read again because the loop has just changed them; the fallback depends on
    // whether the edited version was left unavailable. An asset without adjustments has no edit to
    // stand in for.
    m_records = m_services.router.variantRecords(m_snapshot.descriptor.id, m_job.placement);
    if (!m_snapshot.descriptor.hasAdjustments || !hasEditedResourceUnavailable(m_records, m_wanted))
        co_return std::nullopt;
    auto fallback = exportEditedFallback();
    co_return co_await std::move(fallback);
}

Task<void> AssetExportJob::handleMissingAsset(Date failedAt)
{
    const ExportJob& job = m_job;
    auto turn = takeTurn();
    co_await std::move(turn);
    // The job may have been cancelled during the wait for its turn; then nothing is recorded
    // against the asset.
    if (!(co_await isCancelled())) {
        // An unreadable library also answers "no asset": that is a withdrawn access, not a deleted asset.
        if (m_services.accounting.stopRunIfPhotosAccessWithdrawn())
            co_return;
        // No versions have been chosen when the snapshot is missing, so the failure goes to the
        // original.
        auto recording = m_services.accounting.recordFailure(
            job.assetLocalIdentifier, job.placement, ExportVariant::original,
            ExportFailureSignal(AutoSyncFailureCategory::assetMissing, kAssetNotFound, kAssetNotFound), std::nullopt,
            failedAt);
        co_await std::move(recording);
    }
    m_logger.error("Asset not found for id: %{public}s", job.assetLocalIdentifier);
}

Task<std::optional<ExportFailureSignal>> AssetExportJob::exportEditedFallback()
{
    const AssetDescriptor& asset = m_snapshot.descriptor;
    const ExportPlacement& placement = m_job.placement;
    if (!m_services.accounting.isVariantEligible(asset.id, placement, ExportVariant::original))
        co_return std::nullopt;
    const std::optional<ResourceDescriptor> source = originalByteSource(m_snapshot.resources, asset.mediaType);
    if (!source) {
        m_logger.info("Edited fallback skipped: no original-side resource for id: %{public}s", asset.id);
        co_return std::nullopt;
    }
    std::optional<QString> stem;
    std::exception_ptr failure;
    try {
        // An original already backed up is the copy this would write a second time.
        if (!isDone(m_records, ExportVariant::original)) {
            auto writing = writeFallbackOriginal(*source);
            stem = co_await std::move(writing);
        }
        requireOwner();
        auto written = ensureRunIsCurrent();
        co_await std::move(written);
    } catch (...) {
        // The failure is handled outside the catch block, where waiting is allowed.
        failure = std::current_exception();
    }
    if (!m_services.owner)
        co_return std::nullopt;
    if (failure) {
        auto handling = handleFallbackFailure(failure);
        co_return co_await std::move(handling);
    }
    const Date failedAt = m_services.clock->now();
    if (!(co_await isCancelled())) {
        // The edited version is recorded as failed even though the original is now backed up. The
        // reason attached to the record sets this case apart from an edit that failed with no
        // backup.
        auto recording = m_services.accounting.recordFailure(
            asset.id, placement, ExportVariant::edited,
            ExportFailureSignal(
                AutoSyncFailureCategory::resourceMissing,
                ExportVariantReason::editedUnavailableOriginalBackedUp().shortLabel().value_or(kOriginalBackedUp),
                kOriginalBackedUp),
            ExportVariantReason::editedUnavailableOriginalBackedUp(), failedAt);
        co_await std::move(recording);
    }
    if (stem)
        m_logger.info("Edited fallback wrote original for id: %{public}s stem: %{private,mask.hash}s", asset.id, *stem);
    else
        m_logger.info("Edited fallback found the original already backed up for id: %{public}s", asset.id);
    co_return std::nullopt;
}

Task<QString> AssetExportJob::writeFallbackOriginal(ResourceDescriptor source)
{
    const AssetDescriptor& asset = m_snapshot.descriptor;
    const ExportPlacement& placement = m_job.placement;
    const QString name = lastPathComponent(source.originalFilename);
    // No single version is named as the owner here, unlike in prepareFolder, where a reverted
    // original is told apart from its edited files.
    const auto [folderClaims, ownClaims] = m_services.router.filenameClaims(placement, m_subfolder, asset.id,
                                                                               std::nullopt);
    auto searching = m_context->io->run(
        [planner = VariantNamePlanner(m_services.variantExporter.destinationResolver()), base = deletingPathExtension(name),
         extension = pathExtension(name), folder = m_directory,
         claims = VariantNamePlanner::Claims{folderClaims, ownClaims}] {
            return planner.planPairedStem(base, extension, folder, claims);
        });
    const QString stem = co_await std::move(searching);
    requireOwner();
    auto current = m_services.variantExporter.ensureContextIsCurrent(*m_context, placement);
    co_await std::move(current);
    requireOwner();
    // The usual request is built first and then adjusted. The stem just found replaces the
    // group's, the original is named as a companion because it stands beside the missing edit, and
    // no paired video follows it.
    VariantExporter::Request request = variantRequest(ExportVariant::original);
    request.stem = stem;
    request.namesOriginalAsCompanion = true;
    request.standsInForEdited = true;
    request.hasNoPairedCompanion = true;
    auto writing = m_services.variantExporter.exportVariant(std::move(request), m_inFlight);
    co_await std::move(writing);
    co_return stem;
}

Task<std::optional<ExportFailureSignal>> AssetExportJob::handleFallbackFailure(std::exception_ptr failure)
{
    const CaughtError caught(std::move(failure));
    const QString& assetId = m_snapshot.descriptor.id;
    if (caught.isCancellation) {
        m_logger.info("Edited fallback cancelled for id: %{public}s", assetId);
        co_return std::nullopt;
    }
    if (!isCurrent(m_generation) || m_services.accounting.stopRunIfPhotosAccessRevoked(*caught.error))
        co_return std::nullopt;
    m_logger.error("Edited fallback failed for id: %{public}s error: %{private,mask.hash}s [%{public}s]", assetId,
                   describeError(*caught.error), errorSignature(*caught.error));
    // The failure goes to the original, since that is the file the fallback was writing; the
    // missing edit is recorded only after the fallback has succeeded.
    auto recording = m_services.accounting.recordVariantFailure(assetId, m_job.placement, ExportVariant::original, caught.pointer,
                                          m_services.clock->now());
    const ExportFailureSignal signal = co_await std::move(recording);
    m_inFlight = {};
    // As in the loop, only a destination failure is passed up; any other stays with this asset.
    if (isDestinationFailure(signal.category))
        co_return signal;
    co_return std::nullopt;
}

} // namespace lv
