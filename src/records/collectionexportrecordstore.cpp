/*
 * Keeps the export history of photo collections: which variant of an asset went into which
 * placement, and with what outcome. Mutators copy an asset's variant map, change the copy and
 * submit it whole as a log operation through admitMutation. applyMutation folds an operation into
 * m_history and collects what it touched, and publishTileChanges passes that on as signals and
 * refreshed sidebar statuses. commitVariantResults takes another path and writes to a context's
 * snapshot and file instead of m_history. While the configuration is pending, lookups such as
 * visibleRecordBodies and placement answer as if the history were empty.
 */
#include "records/collectionexportrecordstore.h"

#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "persistence/reconciliation/reconciliationverificationerror.h"
#include "platform/core/text.h"
#include "records/exportplacementresolver.h"
#include "records/exportvariantqueries.h"

#include <algorithm>

namespace lv {

namespace {

using Variants = QMap<QString, ExportVariantRecord>;

const QString kEditedKey = QStringLiteral("edited");

// The two empty values stand for the error and the reason, so a variant that succeeds after a
// failure keeps nothing of that failure.
ExportVariantRecord doneRecord(const QString& filename, Date now, const std::optional<QString>& subfolder)
{
    return {filename, ExportStatus::done, now, std::nullopt, subfolder, std::nullopt};
}

// The edited variant failed because the original was backed up in its place.
void markEditedFallback(Variants& variants, Date now)
{
    // Starts from the record already held, so its filename and subfolder survive; without one, a
    // default record is filled in.
    ExportVariantRecord edited = variants.value(kEditedKey);
    edited.status = ExportStatus::failed;
    edited.exportDate = now;
    edited.lastError = QString::fromUtf8(CollectionExportRecordStore::kEditedFallbackError);
    edited.reason = ExportVariantReason::editedUnavailableOriginalBackedUp();
    variants.insert(kEditedKey, edited);
}

// Flattens the tree at all depths. A parent is entered before its children, and if an id occurs
// twice, the node visited later replaces the earlier one.
void indexDescriptors(const QList<PhotoCollectionDescriptor>& nodes, QHash<QString, PhotoCollectionDescriptor>& index)
{
    for (const PhotoCollectionDescriptor& node : nodes) {
        index.insert(node.id, node);
        indexDescriptors(node.children, index);
    }
}

} // namespace

// Takes just the placements and records from the snapshot. The counts, claims and candidates that
// m_history is asked for later have to be built from those two by fromMaps.
CollectionPreparedLoad CollectionRecordTraits::makePreparedLoad(const History& snapshot, const Logger& logger)
{
    return {CollectionHistory::fromMaps(snapshot.placements, snapshot.records, logger), 0, 0};
}

CollectionRecordTraits::History CollectionRecordTraits::replay(std::optional<History> snapshot, const QList<Op>& ops,
                                                               const Logger& logger)
{
    return CollectionHistory::replay(std::move(snapshot), ops, logger);
}

CollectionExportRecordStore::CollectionExportRecordStore(RecordStoreEnvironment environment, QObject* parent)
    : RecordStoreCore(collectionLabels(), std::move(environment), parent)
{
}

RecordStoreBase::Labels CollectionExportRecordStore::collectionLabels()
{
    return {QStringLiteral("CollectionExportRecords"), QStringLiteral("com.lumvale.app.collection-records-io"),
            QStringLiteral("collection"), QStringLiteral("collection-records.json"),
            QStringLiteral("collection-records.jsonl"),
            "Failed to create collection store directory: %{private,mask.hash}s [%{public}s]"};
}

const CollectionExportRecordStore::RecordBodies& CollectionExportRecordStore::visibleRecordBodies() const
{
    // A static map, because the method returns a reference and needs an object to refer to while
    // the configuration is pending.
    static const RecordBodies empty;
    return configurationPending() ? empty : m_history.records;
}

PlacementSummary CollectionExportRecordStore::placementSummary(const ExportPlacement& placement) const
{
    if (!acceptsPlacement(placement) || configurationPending())
        return {placement.id, 0, 0, MonthExportStatus::notExported};
    // An id without counts gives default ones, so a placement that is not in the history needs no
    // test of its own.
    const PlacementCounts counts = m_history.counts.value(placement.id);
    return {placement.id, counts.done, counts.total, monthExportStatus(counts.done, counts.total)};
}

bool CollectionExportRecordStore::isReadyAndFlushed() const
{
    // The revisions are equal once everything submitted to the file has been flushed. Without a
    // record file the answer is false, and the test for it must come before the two calls on it.
    return state() == RecordStoreState::ready && recordFile()
        && recordFile()->submittedRevision() == recordFile()->flushedRevision();
}

// Logs an error each time it refuses, so it is more than a plain test: call it once ahead of a
// loop, not for each element.
bool CollectionExportRecordStore::acceptsPlacement(const ExportPlacement& placement) const
{
    if (placement.kind != ExportPlacement::Kind::timeline)
        return true;
    logger()->error("CollectionExportRecordStore received a .timeline placement %{public}s; routing bug — drop and "
                    "ignore. Timeline placements belong in ExportRecordStore.",
                    placement.id);
    return false;
}

// Returns a map of the caller's own, empty for an unknown placement or asset. Changing it has no
// effect on the history until it is submitted.
Variants CollectionExportRecordStore::visibleVariants(const QString& placementId, const QString& assetId) const
{
    return visibleRecordBodies().value(placementId).value(assetId).variants;
}

// Expects all variants that are to remain, not just the changed ones. An empty map becomes a
// deletion, so that no asset stays behind as a record without variants.
void CollectionExportRecordStore::upsertOrDelete(const QString& placementId, const QString& assetId,
                                                 const Variants& variants)
{
    if (variants.isEmpty())
        admitMutation(LogOp::deleteRecord(placementId, assetId));
    else
        admitMutation(LogOp::upsertRecord(placementId, assetId, {variants}));
}

void CollectionExportRecordStore::markVariantInProgress(const QString& assetId, const ExportPlacement& placement,
                                                        ExportVariant variant, const QString& filename,
                                                        const std::optional<QString>& subfolder)
{
    if (!acceptsPlacement(placement))
        return;
    Variants variants = visibleVariants(placement.id, assetId);
    // Creates the entry if it is missing. An existing one keeps its export date, since just the
    // fields set below change, and the asset's other variants are submitted again as they were.
    ExportVariantRecord& record = variants[toRawValue(variant)];
    record.filename = filename;
    record.status = ExportStatus::inProgress;
    record.lastError.reset();
    record.reason.reset();
    record.subfolder = subfolder;
    admitMutation(LogOp::upsertRecord(placement.id, assetId, {variants}));
}

void CollectionExportRecordStore::removeVariantRecord(const QString& assetId, const ExportPlacement& placement,
                                                      ExportVariant variant)
{
    if (!acceptsPlacement(placement))
        return;
    const std::optional<RecordBody> stored = m_history.body(placement.id, assetId);
    // Removing a variant that is not there writes no operation to the log.
    if (!stored || !stored->variants.contains(toRawValue(variant)))
        return;
    Variants remaining = stored->variants;
    remaining.remove(toRawValue(variant));
    // With an original and an edited variant, removing one submits the other again; removing the
    // last one deletes the asset's record.
    upsertOrDelete(placement.id, assetId, remaining);
}

// Takes back the in-progress mark of an export that did not finish. It removes the record at once
// if mutations are admitted and the configuration is settled, and otherwise leaves the removal to
// a scheduled cleanup.
void CollectionExportRecordStore::clearInProgressVariant(const QString& assetId, const ExportPlacement& placement,
                                                         ExportVariant variant)
{
    const QString key = toRawValue(variant);
    const std::optional<RecordBody> stored = m_history.body(placement.id, assetId);
    // A done or failed variant is a result and stays, so calling this after the export has ended
    // changes nothing.
    if (!stored || !stored->variants.contains(key) || stored->variants.value(key).status != ExportStatus::inProgress)
        return;
    if (!m_mutationAdmission.isClosed() && !configurationPending()) {
        removeVariantRecord(assetId, placement, variant);
        return;
    }
    // The first function compares the current record with the one seen now. If a new export has
    // since marked the variant with another filename, the two differ, which keeps the cleanup from
    // taking the newer mark away. Everything is captured by value, as the arguments may be gone by
    // then.
    scheduleCancellationCleanup(
        [this, placementId = placement.id, assetId, key, seen = stored->variants.value(key)] {
            const std::optional<RecordBody> current = m_history.body(placementId, assetId);
            return current && current->variants.contains(key) && current->variants.value(key) == seen;
        },
        [this, assetId, placement, variant] { removeVariantRecord(assetId, placement, variant); });
}

// Adds to both counters without resetting them, so a caller can sum several calls. prunedRecords
// counts the assets that lost their last variant.
void CollectionExportRecordStore::removeMissingVariants(const QList<MissingVariant>& missing, qint64& prunedVariants,
                                                        qint64& prunedRecords)
{
    for (const MissingVariant& gone : missing) {
        // Read again for each entry, so that two entries for the same asset build on each other.
        // If they name its only two variants, the first leaves one and the second empties the map:
        // two variants and one record pruned. This relies on the previous operation having been
        // applied.
        Variants variants = visibleVariants(gone.placementId, gone.assetId);
        // An entry listed twice finds nothing the second time and is not counted again.
        if (!variants.remove(gone.variantKey))
            continue;
        ++prunedVariants;
        if (variants.isEmpty())
            ++prunedRecords;
        upsertOrDelete(gone.placementId, gone.assetId, variants);
    }
}

void CollectionExportRecordStore::markVariantExported(const QString& filename, const CommittedVariant& committed)
{
    const ExportPlacement& target = committed.placement;
    // The placement is admitted first, so that its operation precedes the record that refers to
    // it.
    if (!placement(target.id) && acceptsPlacement(target))
        admitMutation(LogOp::upsertPlacement(target.id, target));
    // Read once, so that the exported variant and the edited fallback carry the same date.
    const Date exportedAt = now();
    if (acceptsPlacement(target)) {
        Variants variants = visibleVariants(target.id, committed.assetId);
        variants.insert(toRawValue(committed.variant), doneRecord(filename, exportedAt, committed.subfolder));
        admitMutation(LogOp::upsertRecord(target.id, committed.assetId, {variants}));
    }
    if (committed.originalBackedUp && acceptsPlacement(target)) {
        // Read again after the operation above, so that the fallback is added to the variant just
        // recorded. A map from before it would drop that variant.
        Variants variants = visibleVariants(target.id, committed.assetId);
        markEditedFallback(variants, exportedAt);
        admitMutation(LogOp::upsertRecord(target.id, committed.assetId, {variants}));
    }
}

void CollectionExportRecordStore::commitVariantResults(const QString& filename,
                                                       const std::shared_ptr<Context>& context,
                                                       const CommittedVariant& committed)
{
    // Must not be called while the admission is closed. qFatal ends the process here, before the
    // snapshot or the file has been changed.
    if (m_mutationAdmission.isClosed())
        qFatal("A final commit wrote into its context while a checkpoint holds the admission");
    const Date exportedAt = now();
    const ExportPlacement& target = committed.placement;
    // Asks the context's snapshot, not m_history, as the two may differ. Each change to the
    // snapshot is paired with an append to the context's file, and one without the other would let
    // them drift apart.
    if (!context->snapshot.placements.contains(target.id)) {
        context->snapshot.placements.insert(target.id, target);
        context->file->append(LogOp::upsertPlacement(target.id, target));
    }
    Variants variants = context->snapshot.records.value(target.id).value(committed.assetId).variants;
    variants.insert(toRawValue(committed.variant), doneRecord(filename, exportedAt, committed.subfolder));
    // Both changes go into one map and so into a single operation, unlike markVariantExported,
    // which admits two.
    if (committed.originalBackedUp)
        markEditedFallback(variants, exportedAt);
    context->snapshot.records[target.id].insert(committed.assetId, {variants});
    context->file->append(LogOp::upsertRecord(target.id, committed.assetId, {variants}));
}

std::pair<CollectionExportRecordStore::CommitAction, CollectionExportRecordStore::CommitAction>
CollectionExportRecordStore::finalCommitActions(const CommittedVariant& committed,
                                                const std::shared_ptr<Context>& context)
{
    return makeFinalCommitActions(this, committed, context);
}

std::optional<ExportPlacement> CollectionExportRecordStore::placement(const QString& id) const
{
    // A pending configuration and an unknown id give the same answer, so an empty result does not
    // prove that the placement is absent from the history.
    if (configurationPending())
        return std::nullopt;
    const auto found = m_history.placements.constFind(id);
    return found == m_history.placements.cend() ? std::nullopt : std::optional(*found);
}

std::optional<ScopedExportRecord> CollectionExportRecordStore::scopedRecord(const QString& assetId,
                                                                            const ExportPlacement& placement) const
{
    if (!acceptsPlacement(placement))
        return std::nullopt;
    // The iterator is compared with the end from a second call. That works because
    // visibleRecordBodies returns a reference to the same map both times; with a map returned by
    // value, the two iterators would belong to different objects.
    const auto assets = visibleRecordBodies().constFind(placement.id);
    if (assets == visibleRecordBodies().cend() || !assets->contains(assetId))
        return std::nullopt;
    return ScopedExportRecord{placement, assetId, assets->value(assetId).variantRecords()};
}

std::pair<CollectionExportRecordStore::Claims::ClaimCounts, CollectionExportRecordStore::Claims::ClaimCounts>
CollectionExportRecordStore::filenameClaims(const ExportPlacement& placement, const std::optional<QString>& subfolder,
                                            std::optional<ExportVariant> variant, const QString& assetId) const
{
    const Variants variants = visibleVariants(placement.id, assetId);
    // The files this asset itself holds in the placement, each with its own subfolder, so that its
    // claims can be told apart from those of other assets. Without a variant all of them are
    // listed, otherwise just the file of that variant.
    QList<Claims::OwnFile> own;
    for (auto it = variants.cbegin(); it != variants.cend(); ++it) {
        if (variant && it.key() != toRawValue(*variant))
            continue;
        own.append({it->filename, ClaimFolder{placement.id, it->subfolder.value_or(QString())}});
    }
    // Both sides of the choice below are existing objects, so the claims are bound by reference
    // and not copied on each call.
    static const Claims noClaims;
    const Claims& claims = configurationPending() ? noClaims : m_history.claims;
    return claims.folderClaimsAndOwnCounts(ClaimFolder{placement.id, subfolder.value_or(QString())}, own);
}

bool CollectionExportRecordStore::isExported(const AssetDescriptor& asset, const ExportPlacement& placement,
                                             ExportVersionSelection selection, bool livePhotosPaired) const
{
    if (!acceptsPlacement(placement))
        return false;
    const auto assets = visibleRecordBodies().constFind(placement.id);
    if (assets == visibleRecordBodies().cend())
        return false;
    const auto body = assets->constFind(asset.id);
    // The answer depends on the store's current conversion setting as well as on the records, so
    // it can change without a new export.
    return body != assets->cend()
        && variantRecordsCoverAsset(body->variantRecords(), asset, selection, convertHEICToJPEG(), livePhotosPaired,
                                    placement.kind == ExportPlacement::Kind::sharedAlbum);
}

MonthStatusSummary CollectionExportRecordStore::gridSummary(const QList<AssetDescriptor>& assets,
                                                            const ExportPlacement& placement,
                                                            ExportVersionSelection selection,
                                                            bool livePhotosPaired) const
{
    const qint64 total = assets.size();
    // Tested ahead of the count because isExported tests it too: for a grid of 500 assets, a
    // timeline placement would otherwise log 500 errors instead of one.
    if (!acceptsPlacement(placement))
        return {0, 0, 0, total, MonthExportStatus::notExported};
    const qint64 exported = std::count_if(assets.cbegin(), assets.cend(), [&](const AssetDescriptor& asset) {
        return isExported(asset, placement, selection, livePhotosPaired);
    });
    return {0, 0, exported, total, monthExportStatus(exported, total)};
}

QList<CollectionExportRecordStore::CompletedVariantProbe> CollectionExportRecordStore::completedVariantProbes(
    const QString& root, const std::optional<QString>& placementId) const
{
    return completedVariantProbes(visibleRecordBodies(), storedPlacements(), root, placementId);
}

// Works on its arguments alone and does not read the store, so it can also be given maps that were
// captured earlier.
QList<CollectionExportRecordStore::CompletedVariantProbe> CollectionExportRecordStore::completedVariantProbes(
    const RecordBodies& visible, const Placements& placements, const QString& root,
    const std::optional<QString>& placementId)
{
    QStringList scanned = placementId ? QStringList{*placementId} : visible.keys();
    // A requested placement without records gives an empty list, not an error.
    scanned.removeIf([&visible](const QString& id) { return !visible.contains(id); });
    QList<CompletedVariantProbe> probes;
    for (const QString& id : std::as_const(scanned)) {
        const auto stored = placements.constFind(id);
        // The placement is needed to build the file paths. Records without one abort the whole
        // scan, so that the caller does not take a partial list for a complete one.
        if (stored == placements.cend())
            throw ReconciliationVerificationError(root, QStringLiteral("History is missing a placement"));
        const auto& assets = visible[id];
        for (auto asset = assets.cbegin(); asset != assets.cend(); ++asset) {
            for (auto record = asset->variants.cbegin(); record != asset->variants.cend(); ++record) {
                // A variant in progress or failed does not promise a finished file, so there is
                // nothing to probe for.
                if (record->status != ExportStatus::done)
                    continue;
                const QString path =
                    ReconciliationFileChecker::verifiedFilePath(root, *stored, record->subfolder, record->filename);
                probes.append({id, asset.key(), record.key(), path});
            }
        }
    }
    return probes;
}

CollectionExportRecordStore::SidebarStatus* CollectionExportRecordStore::sidebarStatus(
    const PhotoCollectionDescriptor& descriptor)
{
    // Repeated calls for an id return the same object. A descriptor that differs from the stored
    // one is ignored here; setSidebarDescriptors is what replaces descriptors.
    if (SidebarStatus* existing = m_sidebarStatuses.value(descriptor.id))
        return existing;
    auto* status = new SidebarStatus(sidebarValue(descriptor), this);
    m_sidebarDescriptors.insert(descriptor.id, descriptor);
    m_sidebarStatuses.insert(descriptor.id, status);
    return status;
}

void CollectionExportRecordStore::setSidebarDescriptors(const Descriptors& roots)
{
    QHash<QString, PhotoCollectionDescriptor> index;
    indexDescriptors(roots, index);
    // Has to be in place before the next two steps, which drop the statuses whose id is no longer
    // in it and compute the remaining values from it.
    m_sidebarDescriptors = std::move(index);
    m_sidebarStatuses.removeIf([this](const auto& entry) { return !m_sidebarDescriptors.contains(entry.key()); });
    refreshSidebarStatuses();
}

// Stores all values before any is published, so that an observer told about one row already finds
// the new values in the others.
void CollectionExportRecordStore::refreshSidebarStatuses()
{
    for (auto it = m_sidebarStatuses.cbegin(); it != m_sidebarStatuses.cend(); ++it) {
        const auto descriptor = m_sidebarDescriptors.constFind(it.key());
        if (descriptor != m_sidebarDescriptors.cend())
            (*it)->storeSilently(sidebarValue(*descriptor));
    }
    // When an observer causes a refresh in the middle of publishing, the values are just stored,
    // and the loop that is already running picks them up in its next pass.
    if (!m_isPublishingSidebarChanges)
        publishSidebarStatuses();
}

// Observers may flag more rows while they are told; the loop publishes those too.
void CollectionExportRecordStore::publishSidebarStatuses()
{
    m_isPublishingSidebarChanges = true;
    for (;;) {
        // Collected before anyone is told, because an observer may change m_sidebarStatuses and so
        // invalidate an iterator over it. The guarded pointer turns null if a status is deleted
        // meanwhile.
        QList<std::pair<QString, QPointer<SidebarStatus>>> flagged;
        for (auto it = m_sidebarStatuses.cbegin(); it != m_sidebarStatuses.cend(); ++it) {
            if ((*it)->needsPublication())
                flagged.append({it.key(), *it});
        }
        // The loop ends with the first pass that finds nothing flagged, so it depends on publish()
        // clearing the flag.
        if (flagged.isEmpty())
            break;
        for (const auto& [id, status] : std::as_const(flagged)) {
            // Skips a status that was deleted, dropped from the table or replaced under the same
            // id since it was collected.
            if (status && m_sidebarStatuses.value(id) == status)
                status->publish();
        }
    }
    m_isPublishingSidebarChanges = false;
}

CollectionExportRecordStore::SidebarStatus::Value CollectionExportRecordStore::sidebarValue(
    const PhotoCollectionDescriptor& descriptor) const
{
    using Kind = PhotoCollectionDescriptor::Kind;
    if (descriptor.kind == Kind::folder)
        return {true, folderExportedCount(descriptor.children)};
    // Without a local identifier there is nothing to look a collection up by; favorites are found
    // without one.
    if (descriptor.kind != Kind::favorites && !descriptor.localIdentifier)
        return {false, 0};
    LibrarySelection selection = LibrarySelection::favorites();
    if (descriptor.kind == Kind::album)
        selection = LibrarySelection::album(*descriptor.localIdentifier);
    else if (descriptor.kind == Kind::sharedAlbum)
        selection = LibrarySelection::sharedAlbum(*descriptor.localIdentifier);
    const std::optional<ExportPlacement> found = resolvePlacement(selection, {descriptor});
    // The first value tells a collection whose placement has no finished export yet from one that
    // has no placement at all; the count is 0 in both cases.
    return {found.has_value(), doneCount(found)};
}

// Sums the albums at any depth and leaves other kinds of collection out. A folder with an album of
// 3, a shared album of 5 and a subfolder holding an album of 2 gives 5.
qint64 CollectionExportRecordStore::folderExportedCount(const Descriptors& descriptors) const
{
    qint64 sum = 0;
    for (const PhotoCollectionDescriptor& descriptor : descriptors) {
        if (descriptor.kind == PhotoCollectionDescriptor::Kind::folder) {
            sum += folderExportedCount(descriptor.children);
        } else if (descriptor.kind == PhotoCollectionDescriptor::Kind::album && descriptor.localIdentifier
                   && !configurationPending()) {
            const ExportPlacementResolver resolver([this] { return now(); });
            sum += doneCount(resolver.latestStoredPlacement(
                ExportPlacement::Kind::album, descriptor.localIdentifier,
                ExportPlacementResolver::displayPathHash(descriptor.pathComponents, descriptor.title),
                candidatesFor({ExportPlacement::Kind::album, descriptor.localIdentifier})));
        }
    }
    return sum;
}

std::optional<ExportPlacement> CollectionExportRecordStore::resolvePlacement(const LibrarySelection& selection,
                                                                             const Descriptors& descriptors) const
{
    if (configurationPending())
        return std::nullopt;
    // Narrows the search to the placements stored for one collection before the resolver chooses
    // among them. Favorites have no collection id, so the kind alone makes up their key.
    CollectionKey key;
    switch (selection.kind) {
    case LibrarySelection::Kind::album:
        key = {ExportPlacement::Kind::album, selection.collectionId};
        break;
    case LibrarySelection::Kind::sharedAlbum:
        key = {ExportPlacement::Kind::sharedAlbum, selection.collectionId};
        break;
    case LibrarySelection::Kind::favorites:
        key = {ExportPlacement::Kind::favorites, std::nullopt};
        break;
    default:
        return std::nullopt;
    }
    const ExportPlacementResolver resolver([this] { return now(); });
    return resolver.storedPlacement(selection, descriptors, candidatesFor(key));
}

// In id order, so that exact ties resolve the same way every time.
QList<ExportPlacement> CollectionExportRecordStore::candidatesFor(const CollectionKey& key) const
{
    QList<ExportPlacement> candidates = m_history.candidates.value(key).values();
    std::sort(candidates.begin(), candidates.end(), [](const ExportPlacement& lhs, const ExportPlacement& rhs) {
        return compareUnicodeScalars(lhs.id, rhs.id) < 0;
    });
    return candidates;
}

// Does not test for a pending configuration itself. Its callers do so before they obtain a
// placement, and a new caller has to do the same.
qint64 CollectionExportRecordStore::doneCount(const std::optional<ExportPlacement>& placement) const
{
    return placement ? m_history.counts.value(placement->id).done : 0;
}

// Replaces the whole history and emits nothing, so observers learn of it only through a later
// publication.
void CollectionExportRecordStore::installPreparedLoad(PreparedLoad load)
{
    m_history = std::move(load.history);
}

void CollectionExportRecordStore::applyMutation(const LogOp& op)
{
    const CollectionHistory::Change change = m_history.apply(op, *logger());
    // Added to what is already set, so that a later operation without a placement change does not
    // wipe out an earlier one before it is published. Operations that report the same tile leave a
    // single entry.
    m_placementsChanged = m_placementsChanged || change.placementsChanged;
    if (change.tile)
        m_pendingTiles.insert(*change.tile);
}

void CollectionExportRecordStore::publishTileChanges(bool allTiles)
{
    // Both are emptied before anything is emitted. A mutation applied by a slot during the signals
    // is then kept for the next publication instead of being cleared along with this one.
    const QSet<TileRecordKey> changed = std::exchange(m_pendingTiles, {});
    const bool placementsChanged = std::exchange(m_placementsChanged, false);
    // The two revisions cover all tiles and placements, so the collected details are dropped.
    if (allTiles) {
        bumpTileHistoryRevision();
        bumpGridPlacementsRevision();
    } else {
        if (!changed.isEmpty())
            emit tileRecordsChanged(changed);
        if (placementsChanged)
            bumpGridPlacementsRevision();
    }
    refreshSidebarStatuses();
}

void CollectionExportRecordStore::bumpGridPlacementsRevision()
{
    // Raised before the signal, so that a slot reading the revision gets the new value.
    ++m_gridPlacementsRevision;
    emit gridPlacementsRevisionChanged();
}

} // namespace lv
