// The per-asset export job of ExportManager: from the queued job to each
// version handed to the variant exporter, the outcome of each version, the
// missing asset and the edited-unavailable fallback.
#include "export/exportmanager.h"

#include "destination/exportdestination.h"
#include "model/editedresourceunavailableerror.h"
#include "model/exportvariantreason.h"
#include "model/originalcompanionnames.h"
#include "model/timelineplacementwithoutmontherror.h"
#include "model/variantbytesource.h"
#include "persistence/destinationioexecuting.h"
#include "persistence/exportdirectoryresolving.h"
#include "persistence/filenameclaims.h"
#include "photolibrary/libraryassetreading.h"
#include "photolibrary/photolibraryservice.h"
#include "pipeline/exporterror.h"
#include "pipeline/variantnameplanner.h"
#include "platform/async/cancellation.h"
#include "platform/core/errorsignature.h"
#include "records/exportplacementresolver.h"
#include "records/exportvariantqueries.h"
#include "records/recordstorerouter.h"

#include <QPointer>
#include <QScopeGuard>

#include <array>
#include <stdexcept>

namespace lv {

namespace {

// The order in which chooseVariants lists a job's versions. A stem returned for an earlier version
// is stored in the frame and so reaches the requests of the later ones.
constexpr std::array kExportOrder{ExportVariant::original, ExportVariant::originalPairedVideo, ExportVariant::edited,
                                  ExportVariant::editedPairedVideo};

// Used for both texts of the failure signal and as the record's last error.
const QString kAssetNotFound = QStringLiteral("Asset not found");
const QString kOriginalBackedUp = QStringLiteral("Edited resource unavailable; original backed up as _orig");

// A caught failure: its exception kept alive beside the error it holds.
struct CaughtError {
    // Shares ownership of the exception, so it can be rethrown or passed on after the catch block
    // that caught it has ended.
    std::exception_ptr pointer;
    // Never null after construction, since each handler in the constructor sets it.
    const std::exception* error = nullptr;
    bool isCancellation = false;

    // Needs a non-null pointer, because std::rethrow_exception has undefined behaviour on a null
    // one. The callers here pass on what std::current_exception returned inside a catch block.
    explicit CaughtError(std::exception_ptr caught)
        : pointer(std::move(caught))
    {
        // Static because error keeps its address after the constructor returns.
        static const std::runtime_error unknown("Unknown error");
        // Rethrowing is the way to learn the type held by an exception_ptr. CancellationError is
        // itself a std::exception, so its handler has to come first; behind the general one it
        // would never run and isCancellation would stay false.
        try {
            std::rethrow_exception(pointer);
        } catch (const CancellationError& cancellation) {
            error = &cancellation;
            isCancellation = true;
        } catch (const std::exception& other) {
            error = &other;
        } catch (...) {
            error = &unknown;
        }
    }
};

// For use after a co_await and before members are touched again. If the manager was destroyed
// during the suspension the pointer is null, and the throw unwinds the coroutine as a
// cancellation.
void requireOwner(const QPointer<ExportManager>& self)
{
    if (!self)
        throw CancellationError();
}

// The status alone is not enough: a record marked done with an absent or empty filename counts as
// not done.
bool isDone(const QMap<ExportVariant, ExportVariantRecord>& records, ExportVariant variant)
{
    const auto record = records.constFind(variant);
    return record != records.constEnd() && record->status == ExportStatus::done && record->filename && !record->filename->isEmpty();
}

std::optional<QString> pairedVideoExtension(const QList<ResourceDescriptor>& resources)
{
    for (const ResourceDescriptor& resource : resources) {
        if (resource.type != AssetResourceType::pairedVideo)
            continue;
        // The first paired video decides. With clip.mov the result is mov; with a name that has no
        // extension the result is empty, and later resources are not tried.
        const QString extension = pathExtension(resource.originalFilename);
        return extension.isEmpty() ? std::nullopt : std::optional(extension);
    }
    return std::nullopt;
}

// A reverted edit's original (and its paired video) would take the names its own
// edited files hold under the lent stem: the group then moves on to the next free stem.
std::optional<VariantNamePlanner::GroupStemQuery> revertedOriginalQuery(const AssetExportJob& frame)
{
    // Moving to another stem is considered only when the original is wanted and the edited version
    // is not.
    if (!frame.wanted.contains(ExportVariant::original) || frame.wanted.contains(ExportVariant::edited))
        return std::nullopt;
    const AssetDescriptor& asset = frame.snapshot.descriptor;
    const std::optional<ResourceDescriptor> source = originalByteSource(frame.snapshot.resources, asset.mediaType);
    if (!source)
        return std::nullopt;
    VariantNamePlanner::GroupStemQuery query;
    // Requires frame.stem to be set; prepareFolder calls this function only in that case.
    query.stem = *frame.stem;
    query.mainExtension = pathExtension(lastPathComponent(source->originalFilename));
    query.folder = frame.directory;
    // Names are compared by claim key and not by their raw text, the same key for both sides of
    // the comparison.
    QSet<QString> keys{filenameclaims::claimKey(origFileName(query.stem, false, query.mainExtension))};
    if (frame.wanted.contains(ExportVariant::originalPairedVideo)) {
        query.pairedExtension = pairedVideoExtension(frame.snapshot.resources);
        if (query.pairedExtension)
            keys.insert(filenameclaims::claimKey(origFileName(query.stem, false, *query.pairedExtension)));
    }
    // Suppose the lent stem makes the original's name IMG_7.JPG and an edited record in this
    // subfolder holds IMG_7.JPG: the keys match and the query is returned. The same filename
    // recorded under another subfolder is no clash.
    for (const ExportVariant edited : {ExportVariant::edited, ExportVariant::editedPairedVideo}) {
        const auto record = frame.records.constFind(edited);
        if (record != frame.records.cend() && record->filename && record->subfolder == frame.subfolder
            && keys.contains(filenameclaims::claimKey(*record->filename)))
            return query;
    }
    // No clash, so the caller keeps the lent stem.
    return std::nullopt;
}

// Builds log text only. Resources with type values 1 and 9 named a.jpg and b.mov give "1:a.jpg,
// 9:b.mov". The filename is substituted last, so a percent sign in it is not taken for a
// placeholder.
QString describedResources(const QList<ResourceDescriptor>& resources)
{
    QStringList parts;
    for (const ResourceDescriptor& resource : resources)
        parts << QStringLiteral("%1:%2").arg(static_cast<int>(resource.type)).arg(resource.originalFilename);
    return parts.join(QStringLiteral(", "));
}

} // namespace

bool ExportManager::isVariantEligible(const QString& assetId, const ExportPlacement& placement,
                                      ExportVariant variant) const
{
    // The check restricts automatic runs only; in a manual run, or with no check installed, each
    // version is eligible.
    if (!isAutoSyncRunActive() || !m_autoSyncEligibilityCheck)
        return true;
    return m_autoSyncEligibilityCheck(assetId, placement, variant, m_clock->now());
}

// Runs one job from start to finish and returns a signal only when the caller should learn of a
// failure that concerns more than this asset, namely a destination failure. Other failures are
// recorded and give an empty result, as do success and cancellation.
Task<std::optional<ExportFailureSignal>> ExportManager::exportJob(ExportJob job, qint64 generation)
{
    if (m_jobExporter) {
        auto replaced = m_jobExporter->exportJob(std::move(job), generation);
        co_return co_await std::move(replaced);
    }
    const QPointer<ExportManager> self(this);
    // The frame lives in this coroutine and is passed by reference to the steps below. That works
    // because each step is awaited here before the frame goes away.
    AssetExportJob frame{std::move(job), generation};
    std::optional<ExportFailureSignal> result;
    std::exception_ptr failure;
    // The exception is only stored here, because a co_await is not allowed inside a catch handler
    // and the failure handling has to suspend.
    try {
        auto running = runAssetJob(frame);
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the manager gone, no member may be read any more, so this test comes before the
    // cleanup.
    if (!self)
        co_return std::nullopt;
    // Runs after success and failure alike, and before the failure is handled.
    endRootAccess(frame);
    if (!failure)
        co_return result;
    auto handled = handleJobFailure(frame, std::move(failure));
    co_return co_await std::move(handled);
}

void ExportManager::endRootAccess(AssetExportJob& frame)
{
    // The exchange empties the frame's root, so a second call does nothing and an access is ended
    // once at most. A job that failed before prepareFolder set the root has nothing to end.
    if (const std::optional<QString> root = std::exchange(frame.root, std::nullopt))
        m_destination.endFolderAccess(*root);
}

// Stricter than ensureRunIsCurrent: besides the generation, the selected folder and the configured
// destination id must be those noted at the start of the job. A change of either ends the job as a
// cancellation, so it does not continue into another destination.
Task<void> ExportManager::ensureJobIsCurrent(const AssetExportJob& frame) const
{
    co_await checkCancellation();
    if (!isCurrent(frame.generation) || m_destination.selectedFolderURL() != frame.initialDestinationURL
        || recordStoreRouter().configuredDestinationId(frame.job.placement) != frame.initialDestinationId)
        throw CancellationError();
}

// Checks the task's cancellation first and then the generation, since a run can be superseded
// without this task being cancelled.
Task<void> ExportManager::ensureRunIsCurrent(qint64 generation) const
{
    co_await checkCancellation();
    if (!isCurrent(generation))
        throw CancellationError();
}

// The main path of a job: note the destination, read the asset, choose the versions, prepare the
// folder, export. After waits along the way the owner and the job are checked again, because
// either may have changed during the suspension.
Task<std::optional<ExportFailureSignal>> ExportManager::runAssetJob(AssetExportJob& frame)
{
    const QPointer<ExportManager> self(this);
    const ExportJob& job = frame.job;
    auto entry = ensureRunIsCurrent(frame.generation);
    co_await std::move(entry);
    // Noted before the validation wait, so that a destination changed during the wait is detected
    // by ensureJobIsCurrent.
    frame.initialDestinationURL = m_destination.selectedFolderURL();
    frame.initialDestinationId = recordStoreRouter().configuredDestinationId(job.placement);
    auto validation = m_destination.waitForValidationToSettle();
    co_await std::move(validation);
    requireOwner(self);
    auto validated = ensureJobIsCurrent(frame);
    co_await std::move(validated);
    // A timeline placement without a year and month is rejected before the library is read. The
    // error reaches handleJobFailure and is recorded there.
    if (job.placement.kind == ExportPlacement::Kind::timeline && !job.placement.timelineYearMonth())
        throw TimelinePlacementWithoutMonthError();
    auto reading = m_photoReader->snapshot(job.assetLocalIdentifier, job.settings.livePhotosPaired);
    std::optional<LibraryAssetSnapshot> snapshot = co_await std::move(reading);
    requireOwner(self);
    auto read = ensureJobIsCurrent(frame);
    co_await std::move(read);
    // An empty snapshot means the library returned no asset. The job then ends without a signal,
    // whatever handleMissingAsset decided.
    if (!snapshot) {
        auto missing = handleMissingAsset(frame, m_clock->now());
        co_await std::move(missing);
        co_return std::nullopt;
    }
    frame.snapshot = std::move(*snapshot);
    if (!chooseVariants(frame))
        co_return std::nullopt;
    auto prepared = prepareFolder(frame);
    co_await std::move(prepared);
    requireOwner(self);
    auto exported = exportVariants(frame);
    co_return co_await std::move(exported);
}

// Fills wanted, records and ordered. Returns false when nothing is left to export or when no
// remaining version is eligible; only the second case counts as skipped.
bool ExportManager::chooseVariants(AssetExportJob& frame)
{
    const AssetDescriptor& asset = frame.snapshot.descriptor;
    const ExportPlacement& placement = frame.job.placement;
    frame.wanted = variantsFor(frame.job.settings.selection, asset,
                               placement.kind == ExportPlacement::Kind::sharedAlbum, convertHEICToJPEG(),
                               frame.job.settings.livePhotosPaired);
    frame.records = recordStoreRouter().variantRecords(asset.id, placement);
    // wanted is a set without order, so the list is built by walking kExportOrder. If the original
    // is already done and the edited version is not, ordered holds just the edited one.
    for (ExportVariant variant : kExportOrder) {
        if (frame.wanted.contains(variant) && variantNeedsExport(variant, frame.records))
            frame.ordered << variant;
    }
    if (frame.ordered.isEmpty()) {
        m_logger.debug("All required variants already .done for id: %{public}s", asset.id);
        return false;
    }
    // Stops at the first eligible version, which is enough to justify the job. Ineligible ones
    // stay in ordered, and exportVariants asks again for each.
    for (ExportVariant variant : frame.ordered) {
        if (isVariantEligible(asset.id, placement, variant)) {
            frame.firstEligible = variant;
            frame.eligibilityChecked = true;
            return true;
        }
    }
    if (m_activeRunBookkeeping)
        ++m_activeRunBookkeeping->skippedCount;
    return false;
}

// Opens access to the root, creates the target directory and settles the stem that the asset's
// files share. It must finish before variantRequest is used, which copies the directory, context
// and stem from the frame.
Task<void> ExportManager::prepareFolder(AssetExportJob& frame)
{
    const QPointer<ExportManager> self(this);
    const AssetDescriptor& asset = frame.snapshot.descriptor;
    const ExportPlacement& placement = frame.job.placement;
    m_logger.debug("Export begin id: %{public}s type: %ld hasAdjustments: %{bool}d dims: %ldx%ld", asset.id,
                   static_cast<qint64>(asset.mediaType), asset.hasAdjustments, asset.pixelWidth, asset.pixelHeight);
    // Stored in the frame, not in a local, so that exportJob can end the access even when a later
    // step throws.
    frame.root = m_destination.accessedFolderURL();
    if (!frame.root)
        throw ExportError::exportFolderInaccessible();
    m_logger.debug("Begin scoped access for: %{private,mask.hash}s", *frame.root);
    frame.subfolder = ExportPlacementResolver::videoSubfolderName(asset.mediaType, frame.job.settings.videoLayout);
    frame.directoryPath = ExportPlacementResolver::directoryPath(placement, frame.subfolder);
    auto resolving = m_variantExporter->resolveContext(placement, frame.generation);
    frame.context = co_await std::move(resolving);
    requireOwner(self);
    // Directory creation runs through the context's io. The lambda captures its own values and
    // touches neither the frame nor the manager.
    auto creating = frame.context->io->run(
        [directories = frame.context->directories, path = frame.directoryPath] {
            return directories->resolveDirectory(path, true);
        });
    frame.directory = co_await std::move(creating);
    requireOwner(self);
    // The destination may have changed while the directory was created, so the context is
    // confirmed before names are planned in it.
    auto created = m_variantExporter->ensureContextIsCurrent(*frame.context, placement);
    co_await std::move(created);
    requireOwner(self);
    m_logger.debug("Asset resources: %{private,mask.hash}s", describedResources(frame.snapshot.resources));
    std::optional<ExportRecord> existing;
    if (!frame.records.isEmpty()) {
        // Placements other than the timeline may have no month; a default YearMonth then fills the
        // record, which is built only to look up the stem.
        const ExportPlacement::YearMonth month = placement.timelineYearMonth().value_or(ExportPlacement::YearMonth{});
        existing = ExportRecord{asset.id, month.year, month.month, frame.directoryPath, frame.records};
    }
    // A stem found through earlier records keeps the new files beside those already exported.
    // Without one, groupStemQuery decides whether a common stem has to be planned.
    frame.stem = m_variantExporter->destinationResolver().existingStem(existing, asset, frame.snapshot.resources);
    const std::optional<VariantNamePlanner::GroupStemQuery> group
        = frame.stem ? revertedOriginalQuery(frame) : groupStemQuery(frame);
    // No query means no planning: an existing stem stays, and otherwise the stem remains empty.
    if (!group)
        co_return;
    // Moving off the edited files' names, those names count as taken.
    const std::optional<ExportVariant> ownVariant
        = frame.stem ? std::optional(ExportVariant::original) : std::nullopt;
    const auto [folderClaims, ownClaims] = recordStoreRouter().filenameClaims(placement, frame.subfolder, asset.id,
                                                                               ownVariant);
    // The query and claims are copied into the lambda, so the planning works on the claims as they
    // were when it was started.
    auto planning = frame.context->io->run(
        [planner = VariantNamePlanner(m_variantExporter->destinationResolver()), query = *group,
         claims = VariantNamePlanner::Claims{folderClaims, ownClaims}] {
            return planner.planGroupStem(query, claims);
        });
    frame.stem = co_await std::move(planning);
    requireOwner(self);
    // The plan is of use only if the destination is still the one it was made for.
    auto planned = m_variantExporter->ensureContextIsCurrent(*frame.context, placement);
    co_await std::move(planned);
}

// Describes the files that must share one stem. Returns empty when the wanted versions form no
// group, or when the source that would supply a name is absent.
std::optional<VariantNamePlanner::GroupStemQuery> ExportManager::groupStemQuery(const AssetExportJob& frame) const
{
    const QSet<ExportVariant>& wanted = frame.wanted;
    const bool edited = wanted.contains(ExportVariant::edited);
    const bool original = wanted.contains(ExportVariant::original);
    // A pair counts here only when one side is wanted alone, since original plus edited is already
    // a group of its own.
    const bool pairsEdited = edited && !original && wanted.contains(ExportVariant::editedPairedVideo);
    const bool pairsOriginal = original && !edited && wanted.contains(ExportVariant::originalPairedVideo);
    // A single file has no partner to agree with, so no stem is planned ahead for it.
    if (!(edited && original) && !pairsEdited && !pairsOriginal)
        return std::nullopt;
    const AssetDescriptor& asset = frame.snapshot.descriptor;
    const std::optional<ResourceDescriptor> source = originalByteSource(frame.snapshot.resources, asset.mediaType);
    if (!source)
        return std::nullopt;
    const QString name = lastPathComponent(source->originalFilename);
    VariantNamePlanner::GroupStemQuery query;
    query.stem = deletingPathExtension(name);
    query.mainExtension = pathExtension(name);
    query.folder = frame.directory;
    query.includesOriginalCompanion = edited && original;
    // Names left by interrupted exports in this same subfolder are passed to the planner; records
    // of other subfolders are left out.
    for (const ExportVariantRecord& record : frame.records) {
        if (record.wasInterrupted() && record.filename && record.subfolder == frame.subfolder)
            query.interruptedFilenames << *record.filename;
    }
    if (wanted.contains(ExportVariant::originalPairedVideo) || wanted.contains(ExportVariant::editedPairedVideo))
        query.pairedExtension = pairedVideoExtension(frame.snapshot.resources);
    // The original with its paired video is complete here: for IMG_1.heic the stem is IMG_1 and
    // the main extension heic.
    if (!edited)
        return query;
    const std::optional<QString> editedName = producerFilename(
        editedByteSource(frame.snapshot.resources, asset.mediaType, asset, convertHEICToJPEG()));
    if (!editedName)
        return std::nullopt;
    // With both versions wanted, the original keeps the main extension and the edited one goes
    // into shownExtension: IMG_1.heic with an edited name ending in .jpg gives heic and jpg. With
    // the edited version and its video alone, the main extension becomes jpg.
    if (query.includesOriginalCompanion)
        query.shownExtension = pathExtension(*editedName);
    else
        query.mainExtension = pathExtension(*editedName);
    return query;
}

// Copies the frame's current state, so it has to be called anew for each version: the stem may
// have changed after the previous one.
VariantExporter::Request ExportManager::variantRequest(const AssetExportJob& frame, ExportVariant variant) const
{
    VariantExporter::Request request;
    request.variant = variant;
    request.asset = frame.snapshot.descriptor;
    request.resources = frame.snapshot.resources;
    request.targetFolder = frame.directory;
    request.relativeFolder = frame.directoryPath;
    request.job = frame.job;
    request.stem = frame.stem;
    // Asks wanted and not ordered. If the edited version is already done and only the original
    // remains, the original is still named as its companion.
    request.namesOriginalAsCompanion = frame.wanted.contains(ExportVariant::edited);
    request.generation = frame.generation;
    request.subfolder = frame.subfolder;
    request.context = frame.context;
    // Asks ordered, meaning what this job still has to write. A paired video that is already done
    // therefore counts as no companion here.
    if (variant == ExportVariant::original)
        request.hasNoPairedCompanion = !frame.ordered.contains(ExportVariant::originalPairedVideo);
    else if (variant == ExportVariant::edited)
        request.hasNoPairedCompanion = !frame.ordered.contains(ExportVariant::editedPairedVideo);
    return request;
}

// Exports the versions one after another. An ordinary failure is recorded and the loop goes on; a
// destination failure or withdrawn photo access ends the job, and a cancellation leaves by
// exception.
Task<std::optional<ExportFailureSignal>> ExportManager::exportVariants(AssetExportJob& frame)
{
    const QPointer<ExportManager> self(this);
    bool exportedAny = false;
    for (ExportVariant variant : std::as_const(frame.ordered)) {
        // Asked again for each version, because chooseVariants looked only as far as the first
        // eligible one.
        if (!isVariantEligible(frame.snapshot.descriptor.id, frame.job.placement, variant))
            continue;
        auto current = ensureRunIsCurrent(frame.generation);
        co_await std::move(current);
        // Set before the attempt, so a version that fails does not make the job count as skipped.
        exportedAny = true;
        std::exception_ptr failure;
        std::optional<QString> stem;
        try {
            auto exporting = m_variantExporter->exportVariant(variantRequest(frame, variant), frame.inFlight);
            stem = co_await std::move(exporting);
        } catch (...) {
            failure = std::current_exception();
        }
        requireOwner(self);
        if (!failure) {
            // A run superseded during the export must not start the next version, even though this
            // one succeeded.
            auto done = ensureRunIsCurrent(frame.generation);
            co_await std::move(done);
            // An empty result leaves the earlier stem in place for the following versions.
            if (stem)
                frame.stem = stem;
            continue;
        }
        auto handling = handleVariantFailure(frame, variant, failure);
        const VariantOutcome outcome = co_await std::move(handling);
        requireOwner(self);
        if (outcome.endsJob)
            co_return outcome.signal;
    }
    // Eligibility depends on the current time, so versions that passed in chooseVariants may all
    // be refused by now. The asset then counts as skipped.
    if (!exportedAny) {
        if (m_activeRunBookkeeping)
            ++m_activeRunBookkeeping->skippedCount;
        co_return std::nullopt;
    }
    auto ending = endOfVariantLoop(frame);
    co_return co_await std::move(ending);
}

// Decides whether a failed version ends the job. The first field of the outcome says so, and the
// second carries the signal for exportJob to return.
Task<ExportManager::VariantOutcome> ExportManager::handleVariantFailure(AssetExportJob& frame,
                                                                        ExportVariant variant,
                                                                        std::exception_ptr failure)
{
    const CaughtError caught(std::move(failure));
    // Rethrown with inFlight untouched, because handleJobFailure needs it to clear the in-progress
    // record.
    if (caught.isCancellation)
        std::rethrow_exception(caught.pointer);
    // An error that arrives after the run was superseded becomes a cancellation here and is
    // neither logged nor counted.
    auto current = ensureRunIsCurrent(frame.generation);
    co_await std::move(current);
    // The run has already been stopped at this point, so the job ends without a signal and the
    // version is not recorded as failed.
    if (stopRunIfPhotosAccessRevoked(*caught.error))
        co_return VariantOutcome{true, std::nullopt};
    const QString& assetId = frame.snapshot.descriptor.id;
    m_logger.error("Variant %{public}s failed for id: %{public}s error: %{private,mask.hash}s [%{public}s]",
                   toRawValue(variant), assetId, describeError(*caught.error), errorSignature(*caught.error));
    auto recording = recordVariantFailure(assetId, frame.job.placement, variant, caught.pointer, m_clock->now());
    const ExportFailureSignal signal = co_await std::move(recording);
    // The failure has been dealt with, so a later cancellation must not treat this version as
    // still in progress.
    frame.clearInFlight();
    // The remaining versions would go to the same destination, so trying them is pointless.
    if (isDestinationFailure(signal.category))
        co_return VariantOutcome{true, signal};
    co_return VariantOutcome{false, std::nullopt};
}

// Handles what escaped runAssetJob: cancellations and errors raised outside the export of a single
// version.
Task<std::optional<ExportFailureSignal>> ExportManager::handleJobFailure(AssetExportJob& frame,
                                                                         std::exception_ptr failure)
{
    const CaughtError caught(std::move(failure));
    const ExportJob& job = frame.job;
    if (caught.isCancellation) {
        m_logger.info("Export cancelled for id: %{public}s", job.assetLocalIdentifier);
        // Removes the in-progress mark only while the generation is current; after that the
        // records may belong to a newer run. An empty assetId means no version was being written.
        if (frame.inFlight.assetId && isCurrent(frame.generation))
            recordStoreRouter().clearInProgressVariant(*frame.inFlight.assetId, job.placement, frame.inFlight.variant);
        co_return std::nullopt;
    }
    if (!isCurrent(frame.generation) || stopRunIfPhotosAccessRevoked(*caught.error))
        co_return std::nullopt;
    m_logger.error("Export failed for id: %{public}s error: %{private,mask.hash}s [%{public}s]",
                   job.assetLocalIdentifier, describeError(*caught.error), errorSignature(*caught.error));
    // No particular version was being handled, so the frame names the one to record the failure
    // under.
    auto recording = recordVariantFailure(job.assetLocalIdentifier, job.placement, frame.failedVariant(),
                                          caught.pointer, m_clock->now());
    const ExportFailureSignal signal = co_await std::move(recording);
    if (isDestinationFailure(signal.category))
        co_return signal;
    co_return std::nullopt;
}

// Runs after the last version and starts the fallback for an edited asset whose edited resource
// could not be obtained.
Task<std::optional<ExportFailureSignal>> ExportManager::endOfVariantLoop(AssetExportJob& frame)
{
    // Read again because the records from chooseVariants are older than the exports and failures
    // of the loop.
    frame.records = recordStoreRouter().variantRecords(frame.snapshot.descriptor.id, frame.job.placement);
    if (!frame.snapshot.descriptor.hasAdjustments || !hasEditedResourceUnavailable(frame.records, frame.wanted))
        co_return std::nullopt;
    auto fallback = exportEditedFallback(frame);
    co_return co_await std::move(fallback);
}

// Records an asset that the library did not return as failed under the original version. A
// cancelled task or a withdrawn access records nothing, yet the log line is written in each case.
Task<void> ExportManager::handleMissingAsset(AssetExportJob& frame, Date failedAt)
{
    const ExportJob& job = frame.job;
    // An unreadable library also answers "no asset": that is a withdrawn access, not a deleted asset.
    if (!(co_await isCancelled()) && !stopRunIfPhotosAccessWithdrawn()) {
        const qint64 generation = m_queue->generation();
        countFailure(generation, job.assetLocalIdentifier, job.placement, ExportVariant::original,
                     ExportFailureSignal(AutoSyncFailureCategory::assetMissing, kAssetNotFound, kAssetNotFound),
                     failedAt);
        auto writing = writeFailedRecord(generation, job.assetLocalIdentifier, job.placement,
                                         ExportVariant::original, kAssetNotFound, std::nullopt, failedAt);
        co_await std::move(writing);
    }
    m_logger.error("Asset not found for id: %{public}s", job.assetLocalIdentifier);
}

// Adds one failure to two independent tallies: the feedback of a manual run with this generation
// and the bookkeeping of the active run. Either may be absent.
void ExportManager::countFailure(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                                 ExportVariant variant, const ExportFailureSignal& signal, Date failedAt)
{
    if (ManualRunFeedback* feedback = manualRunFeedbackFor(generation))
        ++feedback->failureSignals;
    if (!m_activeRunBookkeeping)
        return;
    // The counter and the detail list grow together, so their sizes stay in step for failures
    // counted here.
    ++m_activeRunBookkeeping->failedCount;
    m_activeRunBookkeeping->failures.append(ExportRunFailureDetail{assetId, placement, variant, signal.category,
                                                                   signal.errorSignature,
                                                                   signal.localizedDescription, failedAt});
}

// Stores the failure on a best-effort basis. Callers count before they call, so the summary is
// right even when the store refuses the write. Text arguments are taken by value because the
// coroutine may outlive the caller's temporaries.
Task<void> ExportManager::writeFailedRecord(qint64 generation, QString assetId, ExportPlacement placement,
                                            ExportVariant variant, QString lastError,
                                            std::optional<ExportVariantReason> reason, Date failedAt)
{
    try {
        auto cancelled = checkCancellation();
        co_await std::move(cancelled);
        // Capturing by reference works because the write is awaited before the parameters go away.
        // commitVariantRecord throws for an outdated generation, and the handler below absorbs
        // that too.
        auto writing = recordStoreRouter().withRecordStore(storeScope(placement), [&](auto&) {
            commitVariantRecord(generation, assetId, placement, variant, lastError, reason, failedAt);
        });
        co_await std::move(writing);
    } catch (const std::exception&) {
        // A refused or failed write leaves the counts as they are.
    }
}

// Turns an exception into a signal, counts it and stores it. The signal is returned in each case,
// so the caller can judge its category.
Task<ExportFailureSignal> ExportManager::recordVariantFailure(QString assetId, ExportPlacement placement,
                                                              ExportVariant variant, std::exception_ptr error,
                                                              Date failedAt)
{
    const CaughtError caught(std::move(error));
    const ExportFailureSignal signal(*caught.error);
    // Only this error type gives the stored record a reason; other errors are stored with their
    // text alone.
    const bool editedUnavailable = dynamic_cast<const EditedResourceUnavailableError*>(caught.error) != nullptr;
    // A cancelled task still gets its signal, but nothing is counted or written.
    if (co_await isCancelled())
        co_return signal;
    const qint64 generation = m_queue->generation();
    countFailure(generation, assetId, placement, variant, signal, failedAt);
    auto writing = writeFailedRecord(
        generation, assetId, placement, variant, signal.localizedDescription,
        editedUnavailable ? std::optional(ExportVariantReason::editedResourceUnavailable()) : std::nullopt, failedAt);
    co_await std::move(writing);
    co_return signal;
}

// The authorization is refreshed only for errors that concern photo access. If such an error
// occurs while access is still granted, the result is false and it is handled as an ordinary
// failure.
bool ExportManager::stopRunIfPhotosAccessRevoked(const std::exception& error)
{
    return isPhotosAccessError(error) && stopRunIfPhotosAccessWithdrawn();
}

// Returns true after stopping the whole run, so callers must not record the current asset as
// failed.
bool ExportManager::stopRunIfPhotosAccessWithdrawn()
{
    PhotoLibraryService& library = photoLibrary();
    // The status is refreshed first, because access can be changed outside the application while a
    // run is going on.
    library.refreshAuthorizationStatus();
    const AuthorizationStatus status = library.authorizationStatus();
    // Limited access still lets the run continue; every other status stops it.
    if (status == AuthorizationStatus::authorized || status == AuthorizationStatus::limited)
        return false;
    beginProgressUpdate();
    // The guard closes the update on return, so the cancellation and the end of the run fall
    // within one progress update.
    const auto batch = qScopeGuard([this] { endProgressUpdate(); });
    // Copied before the queue is cleared. With 40 jobs enqueued and 12 completed, finishActiveRun
    // receives 40 and 12 whatever the clearing does to the live totals.
    const std::pair counts(m_progressState->totalJobsEnqueued(), m_progressState->totalJobsCompleted());
    cancelCurrentExportAndClearQueue();
    finishActiveRun(ExportRunResult::failed, std::nullopt, counts);
    return true;
}

// Backs up the original when the edited version cannot be had, then records the edited version as
// failed with a reason that says so. The original is written only if it is not already done.
Task<std::optional<ExportFailureSignal>> ExportManager::exportEditedFallback(AssetExportJob& frame)
{
    const QPointer<ExportManager> self(this);
    const AssetDescriptor& asset = frame.snapshot.descriptor;
    const ExportPlacement& placement = frame.job.placement;
    // The fallback writes an original, so it is the original's eligibility that counts.
    if (!isVariantEligible(asset.id, placement, ExportVariant::original))
        co_return std::nullopt;
    const std::optional<ResourceDescriptor> source = originalByteSource(frame.snapshot.resources, asset.mediaType);
    if (!source) {
        m_logger.info("Edited fallback skipped: no original-side resource for id: %{public}s", asset.id);
        co_return std::nullopt;
    }
    // Stays empty when the original was already there, which is how the log at the end tells the
    // two cases apart.
    std::optional<QString> stem;
    std::exception_ptr failure;
    try {
        // An original already backed up is the copy this would write a second time.
        if (!isDone(frame.records, ExportVariant::original)) {
            auto writing = writeFallbackOriginal(frame, *source);
            stem = co_await std::move(writing);
        }
        requireOwner(self);
        auto written = ensureRunIsCurrent(frame.generation);
        co_await std::move(written);
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested outside the try block, since handleFallbackFailure is a member and must not be called
    // without the manager.
    if (!self)
        co_return std::nullopt;
    if (failure) {
        auto handling = handleFallbackFailure(frame, failure);
        co_return co_await std::move(handling);
    }
    // Taken before the next suspension, so the count and the record carry the same time.
    const Date failedAt = m_clock->now();
    if (!(co_await isCancelled())) {
        const qint64 generation = m_queue->generation();
        // The edited version remains a failure although the original is backed up. The reason's
        // short label is used when there is one, and the fixed text otherwise.
        countFailure(generation, asset.id, placement, ExportVariant::edited,
                     ExportFailureSignal(AutoSyncFailureCategory::resourceMissing,
                                         ExportVariantReason::editedUnavailableOriginalBackedUp().shortLabel().value_or(
                                             kOriginalBackedUp),
                                         kOriginalBackedUp),
                     failedAt);
        auto recording = writeFailedRecord(generation, asset.id, placement, ExportVariant::edited, kOriginalBackedUp,
                                           ExportVariantReason::editedUnavailableOriginalBackedUp(), failedAt);
        co_await std::move(recording);
    }
    if (stem)
        m_logger.info("Edited fallback wrote original for id: %{public}s stem: %{private,mask.hash}s", asset.id, *stem);
    else
        m_logger.info("Edited fallback found the original already backed up for id: %{public}s", asset.id);
    co_return std::nullopt;
}

// Plans a fresh stem for the original and writes it under its companion name. Returns that stem; a
// failure leaves as an exception for exportEditedFallback to catch.
Task<QString> ExportManager::writeFallbackOriginal(AssetExportJob& frame, ResourceDescriptor source)
{
    const QPointer<ExportManager> self(this);
    const AssetDescriptor& asset = frame.snapshot.descriptor;
    const ExportPlacement& placement = frame.job.placement;
    const QString name = lastPathComponent(source.originalFilename);
    // Passes no version of its own, unlike prepareFolder when it moves a reverted original to a
    // new stem.
    const auto [folderClaims, ownClaims] = recordStoreRouter().filenameClaims(placement, frame.subfolder, asset.id,
                                                                               std::nullopt);
    auto searching = frame.context->io->run(
        [planner = VariantNamePlanner(m_variantExporter->destinationResolver()), base = deletingPathExtension(name),
         extension = pathExtension(name), folder = frame.directory,
         claims = VariantNamePlanner::Claims{folderClaims, ownClaims}] {
            return planner.planPairedStem(base, extension, folder, claims);
        });
    const QString stem = co_await std::move(searching);
    requireOwner(self);
    // Planning has suspended, so the destination is confirmed before anything is written under the
    // planned name.
    auto current = m_variantExporter->ensureContextIsCurrent(*frame.context, placement);
    co_await std::move(current);
    requireOwner(self);
    VariantExporter::Request request = variantRequest(frame, ExportVariant::original);
    // These fields override what variantRequest derived from the frame. The original is named as a
    // companion even if the edited version was not among the wanted ones, and no paired video is
    // announced because this path writes the original alone.
    request.stem = stem;
    request.namesOriginalAsCompanion = true;
    request.standsInForEdited = true;
    request.hasNoPairedCompanion = true;
    auto writing = m_variantExporter->exportVariant(std::move(request), frame.inFlight);
    co_await std::move(writing);
    co_return stem;
}

// Resembles handleVariantFailure, but a cancellation ends here with an empty result and is not
// rethrown.
Task<std::optional<ExportFailureSignal>> ExportManager::handleFallbackFailure(AssetExportJob& frame,
                                                                              std::exception_ptr failure)
{
    const CaughtError caught(std::move(failure));
    const QString& assetId = frame.snapshot.descriptor.id;
    if (caught.isCancellation) {
        m_logger.info("Edited fallback cancelled for id: %{public}s", assetId);
        co_return std::nullopt;
    }
    // A superseded run, or one just stopped for withdrawn photo access, gets no further failure
    // recorded.
    if (!isCurrent(frame.generation) || stopRunIfPhotosAccessRevoked(*caught.error))
        co_return std::nullopt;
    m_logger.error("Edited fallback failed for id: %{public}s error: %{private,mask.hash}s [%{public}s]", assetId,
                   describeError(*caught.error), errorSignature(*caught.error));
    // Filed under the original, because that is the file the fallback tried to write.
    auto recording = recordVariantFailure(assetId, frame.job.placement, ExportVariant::original, caught.pointer,
                                          m_clock->now());
    const ExportFailureSignal signal = co_await std::move(recording);
    frame.clearInFlight();
    // Only a destination failure is passed up; with other errors the job ends without a signal,
    // the failure being recorded already.
    if (isDestinationFailure(signal.category))
        co_return signal;
    co_return std::nullopt;
}

} // namespace lv
