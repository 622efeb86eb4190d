/*
 * Decides which photos of a scan become export jobs. Photo descriptors arrive from the library in
 * batches, a planner turns each slice into jobs, and planAsset drops what the records already
 * cover or the retry gate holds back. Between slices the work yields and passes a checkpoint,
 * which throws once the task is cancelled or the run's generation is no longer the queue's.
 * Collection placements are also entered into their record store here, under the same rule.
 */
#include "export/exportscopescans.h"

#include "export/exportqueuecoordinator.h"
#include "export/exportrunledger.h"
#include "export/exportsettings.h"
#include "export/exportworkstate.h"

#include "model/runs/exportversionselection.h"
#include "platform/async/clock.h"
#include "model/library/photolibraryquery.h"
#include "photolibrary/photolibraryservice.h"
#include "platform/async/cancellation.h"
#include "platform/async/yieldtoeventloop.h"
#include "records/collectionlogop.h"
#include "records/exportplacementresolver.h"
#include "records/recordstorerouter.h"
#include "records/withadmittedmutation.h"

#include <QHash>

namespace lv {

namespace {

bool isSharedAlbum(const ExportPlacement& placement)
{
    return placement.kind == ExportPlacement::Kind::sharedAlbum;
}

// Keys that name no known variant are dropped, so a record written under such a key cannot make a
// photo count as exported.
VariantRecords knownVariants(const QMap<QString, ExportVariantRecord>& recorded)
{
    VariantRecords records;
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it) {
        if (const auto variant = fromRawValue(std::type_identity<ExportVariant>(), it.key()))
            records.insert(*variant, it.value());
    }
    return records;
}

} // namespace

// The router must be set before planning begins. The assertion exists in debug builds alone, and
// the reference is taken without another test.
RecordStoreRouter& ExportScopeScans::recordStoreRouter() const
{
    Q_ASSERT_X(m_recordStoreRouter, "ExportScopeScans", "planning needs the record stores");
    return *m_recordStoreRouter;
}

PhotoLibraryService& ExportScopeScans::photoLibrary() const
{
    Q_ASSERT_X(m_photoLibrary, "ExportScopeScans", "planning needs the photo library");
    return *m_photoLibrary;
}

// A run is current while the queue still carries the generation it was started with.
bool ExportScopeScans::isCurrent(qint64 generation) const
{
    return m_queue.generation() == generation;
}

// Call this after a suspension and before acting on the outcome. It covers two separate cases, a
// cancelled task and a run replaced by a newer one, and callers can treat both as cancellation.
Task<void> ExportScopeScans::checkpoint(qint64 generation) const
{
    co_await checkCancellation();
    if (!isCurrent(generation))
        throw CancellationError();
}

// Adds to skipped and never resets it, so one counter can gather the count over many batches.
QList<ExportJob> ExportScopeScans::planTimelineJobs(const QList<AssetDescriptor>& assets,
                                                 const ExportPlacement& placement,
                                                 const ExportSettingsSnapshot& settings, qint64& skipped) const
{
    // Coverage is judged by the conversion setting held in the record store, whereas the retry
    // gate asks the export settings.
    const bool historyConvertsHEIC = recordStoreRouter().timelineStore().convertHEICToJPEG();
    QList<ExportJob> jobs;
    for (const AssetDescriptor& asset : assets) {
        if (auto job = planAsset(asset, placement, settings, timelineHistory(asset.id), historyConvertsHEIC, skipped))
            jobs.append(std::move(*job));
    }
    return jobs;
}

QList<ExportJob> ExportScopeScans::planTimelineYearJobs(const QList<AssetDescriptor>& assets, int year,
                                                     const ExportSettingsSnapshot& settings, qint64& skipped) const
{
    // Read once, so the placements resolved in this call share one time even if the clock moves on
    // during the loop.
    const Date now = m_clock->now();
    const ExportPlacementResolver resolver([now] { return now; });
    const bool historyConvertsHEIC = recordStoreRouter().timelineStore().convertHEICToJPEG();
    // One placement per month, shared by its jobs.
    QHash<int, ExportPlacement> months;
    QList<ExportJob> jobs;
    for (const AssetDescriptor& asset : assets) {
        // Without a date there is no month folder to choose. The photo is left out and is not
        // counted as skipped.
        if (!asset.creationDate)
            continue;
        // The year comes from the caller and just the month from the photo, so the assets must
        // already belong to that year.
        const int month = asset.creationDate->month();
        auto placement = months.constFind(month);
        // A slice of 300 photos from March and April resolves two placements. The map lasts for
        // one call, so the next slice resolves its own.
        if (placement == months.cend())
            placement = months.insert(month, resolver.timelinePlacement(year, month));
        if (auto job = planAsset(asset, *placement, settings, timelineHistory(asset.id), historyConvertsHEIC, skipped))
            jobs.append(std::move(*job));
    }
    return jobs;
}

QList<ExportJob> ExportScopeScans::planCollectionJobs(const QList<AssetDescriptor>& assets,
                                                   const ExportPlacement& placement,
                                                   const ExportSettingsSnapshot& settings, qint64& skipped) const
{
    const CollectionExportRecordStore& store = recordStoreRouter().collectionStore();
    // If the store does not accept the placement, its records are not consulted and each photo is
    // planned as if it had no history.
    const bool hasHistory = store.acceptsPlacement(placement);
    QList<ExportJob> jobs;
    for (const AssetDescriptor& asset : assets) {
        const std::optional<VariantRecords> history
            = hasHistory ? collectionHistory(asset.id, placement) : std::nullopt;
        if (auto job = planAsset(asset, placement, settings, history, store.convertHEICToJPEG(), skipped))
            jobs.append(std::move(*job));
    }
    return jobs;
}

// Coverage is tested before the retry gate, so a photo that is already exported is not counted as
// skipped. Of 10 photos with 6 covered and 1 held back, 3 become jobs and skipped grows by 1.
// Without history the coverage test is passed over and the gate alone decides.
std::optional<ExportJob> ExportScopeScans::planAsset(const AssetDescriptor& asset, const ExportPlacement& placement,
                                                  const ExportSettingsSnapshot& settings,
                                                  const std::optional<VariantRecords>& history,
                                                  bool historyConvertsHEIC, qint64& skipped) const
{
    if (history
        && variantRecordsCoverAsset(*history, asset, settings.selection, historyConvertsHEIC, settings.livePhotosPaired,
                                    isSharedAlbum(placement)))
        return std::nullopt;
    if (!passesRetryGate(asset, placement, settings)) {
        ++skipped;
        return std::nullopt;
    }
    return ExportJob{asset.id, placement, settings};
}

// One wanted variant that still needs export and may be tried now is enough, because a job stands
// for the whole photo. If of two wanted variants one is done and the other must wait, the photo is
// held back; with no wanted variants it is held back too.
bool ExportScopeScans::passesRetryGate(const AssetDescriptor& asset, const ExportPlacement& placement,
                                    const ExportSettingsSnapshot& settings) const
{
    // Outside a gated run photos pass here without a look at the records.
    if (!m_ledger.isRetryGated())
        return true;
    const QSet<ExportVariant> wanted = variantsFor(settings.selection, asset, isSharedAlbum(placement),
                                                   m_settings.convertHEICToJPEG(), settings.livePhotosPaired);
    const VariantRecords records = recordStoreRouter().variantRecords(asset.id, placement);
    const Date now = m_clock->now();
    for (const ExportVariant variant : wanted) {
        if (variantNeedsExport(variant, records) && m_ledger.isVariantEligible(asset.id, placement, variant, now))
            return true;
    }
    return false;
}

// Gives nullopt while the store's configuration is pending and when the photo has no record.
// planAsset treats both as no history, so such a photo can be planned.
std::optional<VariantRecords> ExportScopeScans::timelineHistory(const QString& assetId) const
{
    const ExportRecordStore& store = recordStoreRouter().timelineStore();
    if (store.configurationPending())
        return std::nullopt;
    const auto record = store.storedRecords().constFind(assetId);
    if (record == store.storedRecords().cend())
        return std::nullopt;
    return record->variants;
}

// Looks up the placement first and the photo within it, so a photo exported to one album has no
// history in another.
std::optional<VariantRecords> ExportScopeScans::collectionHistory(const QString& assetId,
                                                               const ExportPlacement& placement) const
{
    const CollectionExportRecordStore& store = recordStoreRouter().collectionStore();
    if (store.configurationPending())
        return std::nullopt;
    const auto bodies = store.storedRecordBodies().constFind(placement.id);
    if (bodies == store.storedRecordBodies().cend())
        return std::nullopt;
    const auto body = bodies->constFind(assetId);
    if (body == bodies->cend())
        return std::nullopt;
    return knownVariants(body->variants);
}

PhotoLibraryService::AssetBatches ExportScopeScans::yearBatches(int year)
{
    return photoLibrary().assetBatches(PhotoLibraryQuery{PhotoFetchScope::timeline(year), std::nullopt},
                                       kPlanningBatchSize);
}

Task<QList<ExportJob>> ExportScopeScans::planJobsInBatches(PhotoFetchScope query, qint64 generation, JobPlanner planner)
{
    // Checked before the library read is opened, so a run that has ended does not start one.
    auto started = checkpoint(generation);
    co_await std::move(started);
    auto planned = planJobsInBatches(photoLibrary().assetBatches(PhotoLibraryQuery{query, std::nullopt},
                                                                 kPlanningBatchSize),
                                     generation, std::move(planner));
    co_return co_await std::move(planned);
}

// Drains the batches and gathers the jobs in the order read. A missing batch marks the end, while
// an empty one adds nothing and reading goes on. No partial list is returned: a failed checkpoint
// throws and drops the jobs gathered so far.
Task<QList<ExportJob>> ExportScopeScans::planJobsInBatches(PhotoLibraryService::AssetBatches batches,
                                                        qint64 generation, JobPlanner planner)
{
    auto started = checkpoint(generation);
    co_await std::move(started);
    QList<ExportJob> jobs;
    while (true) {
        auto next = batches.next();
        const std::optional<QList<AssetDescriptor>> batch = co_await std::move(next);
        if (!batch)
            break;
        auto received = checkpoint(generation);
        co_await std::move(received);
        // A batch may be larger than the planning size. One of two and a half times that size is
        // planned in three slices, the last a half, since mid stops at the end of the list.
        for (qsizetype offset = 0; offset < batch->size(); offset += kPlanningBatchSize) {
            jobs.append(planner(batch->mid(offset, kPlanningBatchSize)));
            // Planning a slice runs without suspending, so the event loop gets its turn here. The
            // run may change during that turn, hence the checkpoint that follows.
            auto yield = yieldToEventLoop();
            co_await std::move(yield);
            auto planned = checkpoint(generation);
            co_await std::move(planned);
        }
    }
    // The wait that reported the end of the batches may have outlasted the run, and the
    // checkpoints in the loop do not cover that.
    auto finished = checkpoint(generation);
    co_await std::move(finished);
    co_return jobs;
}

Task<QList<ExportJob>> ExportScopeScans::planTimelineYearInBatches(
    int year, qint64 generation, ExportSettingsSnapshot settings, qint64& skipped,
    std::optional<PhotoLibraryService::AssetBatches> batches)
{
    // Holds skipped by reference across suspensions, so the caller's counter must live until the
    // returned task has finished.
    JobPlanner planner = [this, year, settings, &skipped](const QList<AssetDescriptor>& assets) {
        return planTimelineYearJobs(assets, year, settings, skipped);
    };
    // Batches that were started ahead go straight on, and the function called below makes the
    // first checkpoint. Otherwise the read is opened here, after a checkpoint of its own.
    if (!batches) {
        auto started = checkpoint(generation);
        co_await std::move(started);
        batches = yearBatches(year);
    }
    auto planned = planJobsInBatches(std::move(*batches), generation, std::move(planner));
    co_return co_await std::move(planned);
}

Task<void> ExportScopeScans::registerCollectionPlacement(ExportPlacement placement, qint64 generation)
{
    auto current = checkpoint(generation);
    co_await std::move(current);
    CollectionExportRecordStore& store = recordStoreRouter().collectionStore();
    // The wait for the store's clean-ups may outlast the run.
    auto registration = withAdmittedMutation(store, [this, &store, &placement, generation] {
        if (!isCurrent(generation))
            throw CancellationError();
        // A placement the store does not accept is passed over without an error.
        if (store.acceptsPlacement(placement))
            store.admitMutation(CollectionLogOp::upsertPlacement(placement.id, placement));
    });
    co_await std::move(registration);
}

} // namespace lv
