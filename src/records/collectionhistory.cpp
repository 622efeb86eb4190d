/*
 * Keeps collection placements and records together with the counts, collection index and file-name
 * claims computed from them. At load, replay merges snapshot and log into plain maps, and fromMaps
 * then derives the rest in one pass. Afterwards apply handles one operation at a time and adjusts
 * only the entries it touches. Both routes store data through applyLogOp, so an operation refused
 * during replay is refused live too.
 */
#include "records/collectionhistory.h"

namespace lv {

namespace {

// Counts records per placement, so an asset exported to two placements counts twice.
qint64 assetCount(const CollectionHistory::RecordBodies& records)
{
    qint64 count = 0;
    for (const auto& assets : records)
        count += assets.size();
    return count;
}

} // namespace

CollectionHistory CollectionHistory::fromMaps(Placements placements, RecordBodies records, const Logger& logger)
{
    CollectionHistory history;
    history.placements = std::move(placements);
    history.records = std::move(records);
    for (auto placement = history.placements.cbegin(); placement != history.placements.cend(); ++placement)
        history.candidates[CollectionKey::of(*placement)].insert(placement.key(), *placement);
    for (auto assets = history.records.cbegin(); assets != history.records.cend(); ++assets) {
        PlacementCounts& counts = history.counts[assets.key()];
        counts.total = assets->size();
        // Counts assets, not variants: with three assets, one having two done variants and another
        // having one, total is 3 and done is 2.
        counts.done = std::count_if(assets->cbegin(), assets->cend(),
                                    [](const CollectionRecordBody& body) { return body.hasDoneVariant(); });
    }
    history.claims = Claims::timedBuild(assetCount(history.records), logger, [&history](Claims& claims) {
        for (auto assets = history.records.cbegin(); assets != history.records.cend(); ++assets) {
            for (const CollectionRecordBody& body : *assets) {
                // Claims the name whatever the record's status, once per variant record, so failed
                // and interrupted variants hold their names too.
                for (const ExportVariantRecord& record : body.variants)
                    claims.claim(record.filename, {assets.key(), record.subfolder.value_or(QString())});
            }
        }
    });
    return history;
}

// The derived maps can only be corrected by comparing the state before and after, so both branches
// copy the old value before applyLogOp overwrites it.
CollectionHistory::Change CollectionHistory::apply(const CollectionLogOp& op, const Logger& logger)
{
    if (op.kind == CollectionLogOp::Kind::upsertPlacement) {
        const std::optional<ExportPlacement> old =
            placements.contains(op.placementId) ? std::optional(placements.value(op.placementId)) : std::nullopt;
        applyLogOp(op, placements, records, logger);
        // The old entry is found by the old placement's collection, as the new one may belong to
        // another; otherwise the id would stay listed under both.
        if (old) {
            const auto inner = candidates.find(CollectionKey::of(*old));
            if (inner != candidates.end())
                inner->remove(op.placementId);
        }
        // Reads back what is stored instead of using op.placement, because applyLogOp refuses
        // timeline placements. After a refusal an existing placement goes back into the index
        // unchanged.
        if (const auto stored = placements.constFind(op.placementId); stored != placements.cend())
            candidates[CollectionKey::of(*stored)].insert(op.placementId, *stored);
        // Rewriting a known key with the same placement id reports no change, even when other
        // fields differ.
        return {!old || old->id != op.placement.id, std::nullopt};
    }
    const std::optional<CollectionRecordBody> oldBody = body(op.placementId, op.assetId);
    applyLogOp(op, placements, records, logger);
    const std::optional<CollectionRecordBody> newBody = body(op.placementId, op.assetId);
    // Old out, then new in. If one of five assets becomes done while done is 2, the counts go from
    // 5/2 to 4/2 and then to 5/3. A refused operation leaves both bodies equal and cancels out.
    if (oldBody)
        addBody(op.placementId, *oldBody, -1);
    if (newBody)
        addBody(op.placementId, *newBody, +1);
    // The tile is named even if the record stayed as it was, for example when deleting an absent
    // asset.
    return {false, CollectionTileRecordKey{op.placementId, op.assetId}};
}

// Delta is +1 or -1. A removal must receive the same body that was added, or its names and folders
// would not match the claims being released.
void CollectionHistory::addBody(const QString& placementId, const CollectionRecordBody& body, int delta)
{
    for (const ExportVariantRecord& record : body.variants) {
        // An absent subfolder and an empty one become the same folder here, exactly as in
        // fromMaps.
        const CollectionClaimFolder folder{placementId, record.subfolder.value_or(QString())};
        if (delta > 0)
            claims.claim(record.filename, folder);
        else
            claims.release(record.filename, folder);
    }
    PlacementCounts updated = counts.value(placementId);
    updated.total += delta;
    updated.done += body.hasDoneVariant() ? delta : 0;
    if (updated.total != 0)
        counts.insert(placementId, updated);
    else
        counts.remove(placementId);
}

std::optional<CollectionRecordBody> CollectionHistory::body(const QString& placementId, const QString& assetId) const
{
    const auto assets = records.constFind(placementId);
    if (assets == records.cend())
        return std::nullopt;
    const auto found = assets->constFind(assetId);
    return found == assets->cend() ? std::nullopt : std::optional(*found);
}

void CollectionHistory::applyLogOp(const CollectionLogOp& op, Placements& placements, RecordBodies& records,
                                   const Logger& logger)
{
    switch (op.kind) {
    case CollectionLogOp::Kind::upsertPlacement:
        if (op.placement.kind == ExportPlacement::Kind::timeline) {
            logger.error("Skipping .timeline placement %{public}s on apply; collection store does not hold timeline "
                         "placements.",
                         op.placementId);
            return;
        }
        placements.insert(op.placementId, op.placement);
        return;
    case CollectionLogOp::Kind::upsertRecord:
        // A record needs its placement first, so the order of log lines matters: a record line
        // ahead of its placement line is dropped.
        if (!placements.contains(op.placementId)) {
            logger.error("Skipping upsertRecord for unknown placementId %{public}s (assetId=%{public}s); placement "
                         "metadata missing.",
                         op.placementId, op.assetId);
            return;
        }
        // Replaces the whole body; variants missing from op.body are lost, so callers must pass
        // the full set.
        records[op.placementId].insert(op.assetId, op.body);
        return;
    case CollectionLogOp::Kind::deleteRecord: {
        const auto assets = records.find(op.placementId);
        if (assets == records.end())
            return;
        assets->remove(op.assetId);
        // Drops the inner map with its last asset, while the placement itself stays in placements.
        if (assets->isEmpty())
            records.erase(assets);
        return;
    }
    }
}

CollectionSnapshot CollectionHistory::replay(std::optional<CollectionSnapshot> snapshot,
                                             const QList<CollectionLogOp>& ops, const Logger& logger)
{
    CollectionSnapshot replayed;
    if (snapshot) {
        QSet<QString> timelineIds;
        for (auto placement = snapshot->placements.cbegin(); placement != snapshot->placements.cend(); ++placement) {
            if (placement->kind == ExportPlacement::Kind::timeline)
                timelineIds.insert(placement.key());
            else
                replayed.placements.insert(placement.key(), *placement);
        }
        if (!timelineIds.isEmpty())
            logger.error("Dropped %ld .timeline placement(s) from snapshot; collection store does not hold timeline "
                         "placements.",
                         timelineIds.size());
        replayed.records = std::move(snapshot->records);
        // Without this the dropped placements' records would remain with no placement to belong
        // to.
        for (const QString& id : std::as_const(timelineIds))
            replayed.records.remove(id);
    }
    for (const CollectionLogOp& op : ops)
        applyLogOp(op, replayed.placements, replayed.records, logger);
    // Must follow the log, since a later line may complete a variant that the snapshot or an
    // earlier line left in progress.
    markInterruptedVariants(replayed.records);
    return replayed;
}

void CollectionHistory::markInterruptedVariants(RecordBodies& records)
{
    for (auto& assets : records) {
        for (CollectionRecordBody& body : assets) {
            for (ExportVariantRecord& record : body.variants) {
                if (record.status != ExportStatus::inProgress)
                    continue;
                record.status = ExportStatus::failed;
                record.lastError = QStringLiteral("Interrupted before completion");
                record.reason = ExportVariantReason::interrupted();
            }
        }
    }
}

} // namespace lv
