/*
 * Merges batches of found export variants into a collection store's history, keeping variants that
 * are already recorded as done. bulkImport captures the store's maps, and a background task plans
 * the operations over them, builds the resulting history and encodes the log lines. Back from that
 * task, it checks that the store still exists and still holds the same history, then tries to
 * install the result in one step. If that does not succeed, it plans again over the current maps
 * and admits the operations one by one, with no suspension in between. recordedVariantCount is a
 * separate, read-only look at what the store holds.
 */
#include "records/collectionbulkimport.h"

#include "platform/async/detached.h"
#include "platform/core/parallelparts.h"
#include "platform/core/text.h"

#include <QPointer>

#include <algorithm>
#include <thread>
#include <vector>

namespace lv {

namespace {

using Variants = QMap<QString, ExportVariantRecord>;
using Placements = CollectionExportRecordStore::Placements;
using RecordBodies = CollectionExportRecordStore::RecordBodies;

// newPlacements counts placements, the other three count variants. Each variant of a batch lands
// in exactly one of those three, so together they add up to the variants handed in.
struct Counts {
    qint64 imported = 0;
    qint64 newPlacements = 0;
    qint64 alreadyDone = 0;
    qint64 notImported = 0;
};

qint64 variantCount(const CollectionBulkImport::ImportBatch& batch)
{
    qint64 count = 0;
    for (const auto& variants : batch.records)
        count += variants.size();
    return count;
}

// A missing variant counts as not done, and so does one in progress or failed, which is why an
// import may replace those.
bool isDone(const Variants& variants, ExportVariant variant)
{
    const auto found = variants.constFind(toRawValue(variant));
    return found != variants.cend() && found->status == ExportStatus::done;
}

// The operations of batches over the maps as they stand, which take each
// operation in turn; a refused batch is named with its size.
struct Plan {
    QList<CollectionLogOp> ops;
    Counts counts;
    QList<std::pair<QString, qint64>> otherFolder;

    void append(Plan&& other)
    {
        ops.append(std::move(other.ops));
        counts.imported += other.counts.imported;
        counts.newPlacements += other.counts.newPlacements;
        counts.alreadyDone += other.counts.alreadyDone;
        counts.notImported += other.counts.notImported;
        otherFolder.append(std::move(other.otherFolder));
    }
};

// Applies each operation to its own maps as it plans, so a later batch sees what an earlier one
// left. If two batches bring the same done variant of one asset, the first counts it as imported
// and the second as already done.
class Planner {
public:
    Planner(Placements placements, RecordBodies records, const Logger& logger)
        : m_placements(std::move(placements))
        , m_records(std::move(records))
        , m_logger(logger)
    {
    }

    // The plan of one batch, over what the batches before it left.
    Plan take(const CollectionBulkImport::ImportBatch& batch)
    {
        if (!takeBatch(batch)) {
            const qint64 size = variantCount(batch);
            m_plan.otherFolder.append({batch.placement.id, size});
            m_plan.counts.notImported += size;
        }
        // Leaves an empty plan for the next batch while the maps keep their state; otherwise
        // operations and counts would be handed out twice.
        return std::exchange(m_plan, {});
    }

    Placements& placements() { return m_placements; }
    RecordBodies& records() { return m_records; }

private:
    // False when the batch's placement's saved folder is another.
    bool takeBatch(const CollectionBulkImport::ImportBatch& batch)
    {
        const QString& id = batch.placement.id;
        const auto stored = m_placements.constFind(id);
        const bool known = stored != m_placements.cend();
        // Checked before any counter or map is touched, so a refused batch leaves no trace but its
        // refusal. An unknown placement passes and is created further down.
        if (known && stored->relativePath != batch.placement.relativePath)
            return false;
        QStringList assetIds = batch.records.keys();
        // Makes the order of the operations independent of the order in which keys() lists the
        // assets.
        sortByUnicodeScalars(assetIds);
        const QHash<QString, CollectionRecordBody> bodies = m_records.value(id);
        QList<CollectionLogOp> changed;
        changed.reserve(assetIds.size());
        for (const QString& assetId : std::as_const(assetIds)) {
            // The operation carries the asset's whole body, so the merge starts from the variants
            // already held and those the batch does not name stay in it.
            Variants merged = bodies.value(assetId).variants;
            bool assetChanged = false;
            const auto& incoming = batch.records[assetId];
            for (auto variant = incoming.cbegin(); variant != incoming.cend(); ++variant) {
                // If the original is done and the edited one failed, a batch with both counts one
                // as already done and one as imported, and replaces just the edited record.
                if (isDone(merged, variant.key())) {
                    ++m_plan.counts.alreadyDone;
                    continue;
                }
                merged.insert(toRawValue(variant.key()), *variant);
                ++m_plan.counts.imported;
                assetChanged = true;
            }
            if (assetChanged)
                changed.append(CollectionLogOp::upsertRecord(id, assetId, CollectionRecordBody{merged}));
        }
        // Nothing to write is not a refusal. Leaving here also means that a batch without variants
        // does not create its placement.
        if (changed.isEmpty())
            return true;
        m_plan.ops.reserve(changed.size() + 1);
        if (!known) {
            // The placement goes ahead of the records that refer to it, in the maps and in the
            // list of operations alike.
            apply(CollectionLogOp::upsertPlacement(id, batch.placement));
            ++m_plan.counts.newPlacements;
        }
        // Grown one asset at a time, the placement's table would be rehashed over and over.
        if (m_placements.contains(id))
            m_records[id].reserve(bodies.size() + changed.size());
        for (CollectionLogOp& op : changed)
            apply(std::move(op));
        return true;
    }

    void apply(CollectionLogOp op)
    {
        // Applied before the move below, which gives the operation's contents away.
        CollectionHistory::applyLogOp(op, m_placements, m_records, m_logger);
        m_plan.ops.append(std::move(op));
    }

    Placements m_placements;
    RecordBodies m_records;
    const Logger& m_logger;
    Plan m_plan;
};

// A store that is not ready, or a timeline placement, takes nothing of a batch.
QList<bool> acceptedBatches(const CollectionExportRecordStore& store, const QList<CollectionBulkImport::ImportBatch>& batches)
{
    QList<bool> accepted;
    // One flag per batch, at the same index. The readiness test comes first, so a store that is
    // not ready does not log an error for a timeline placement.
    for (const auto& batch : batches)
        accepted.append(store.state() == RecordStoreState::ready && store.acceptsPlacement(batch.placement));
    return accepted;
}

// The maps with every batch taken, and the plan that leads there.
struct Planned {
    Plan plan;
    Placements placements;
    RecordBodies records;
};

constexpr int kPlanningThreads = 4;

// A batch touches its placement's entries only: the batches of each placement
// are taken in their order over those entries, the placements side by side,
// and the plan lists the operations in the batches' order.
Planned planAll(Placements placements, RecordBodies records, const Logger& logger,
                const QList<CollectionBulkImport::ImportBatch>& batches, const QList<bool>& accepted)
{
    // Gives a placement's index into groups, planners and plans, which run in parallel.
    QHash<QString, qsizetype> groupOf;
    QList<QList<qsizetype>> groups;
    std::vector<Planner> planners;
    for (qsizetype index = 0; index < batches.size(); ++index) {
        if (!accepted.at(index))
            continue;
        const QString& id = batches.at(index).placement.id;
        auto group = groupOf.constFind(id);
        if (group == groupOf.cend()) {
            group = groupOf.insert(id, groups.size());
            groups.append(QList<qsizetype>());
            Placements own;
            // Taken out of the common maps, so each planner works on entries of its own; they are
            // put back once all parts have finished.
            if (placements.contains(id))
                own.insert(id, placements.take(id));
            RecordBodies ownRecords;
            if (records.contains(id))
                ownRecords.insert(id, records.take(id));
            planners.emplace_back(std::move(own), std::move(ownRecords), logger);
        }
        groups[*group].append(index);
    }
    // Sized before the parts start, so that each part writes to its own groups' elements and no
    // lock is needed.
    std::vector<std::vector<Plan>> plans(size_t(groups.size()));
    const int parts = int(std::min<qsizetype>(kPlanningThreads, groups.size()));
    runPartsInParallel(parts, [&](int part) {
        // Groups are dealt out by stride: with 10 groups and 4 parts, part 1 takes groups 1, 5 and
        // 9.
        for (qsizetype group = part; group < groups.size(); group += parts) {
            for (const qsizetype index : groups.at(group))
                plans[size_t(group)].push_back(planners[size_t(group)].take(batches.at(index)));
        }
    });
    Planned planned;
    qsizetype operations = 0;
    for (const std::vector<Plan>& group : plans) {
        for (const Plan& plan : group)
            operations += plan.ops.size();
    }
    planned.plan.ops.reserve(operations);
    // Holds the next unread plan of each group. For batches of placements A, B, A the loop reads
    // A's first plan, B's first, then A's second. Batches that were not accepted have no plan, so
    // they must not advance it.
    std::vector<size_t> taken(plans.size(), 0);
    for (qsizetype index = 0; index < batches.size(); ++index) {
        if (!accepted.at(index)) {
            planned.plan.counts.notImported += variantCount(batches.at(index));
            continue;
        }
        const auto group = size_t(groupOf.value(batches.at(index).placement.id));
        planned.plan.append(std::move(plans[group][taken[group]++]));
    }
    for (Planner& planner : planners) {
        placements.insert(planner.placements());
        records.insert(planner.records());
    }
    planned.placements = std::move(placements);
    planned.records = std::move(records);
    return planned;
}

// What the main thread needs of a plan made on the pool: its counts and refusals,
// the history and the log lines; the operations are freed where they were made.
struct Prepared {
    Plan plan;
    // Empty when there is nothing to write or the lines could not be encoded; lines has meaning
    // only together with it.
    std::optional<CollectionExportRecordStore::PreparedLoad> load;
    CollectionExportRecordStore::File::EncodedLines lines;
};

Prepared prepare(Planned planned, const Logger& logger)
{
    const Plan& plan = planned.plan;
    std::optional<CollectionExportRecordStore::File::EncodedLines> lines;
    // The lines are encoded while the history is built.
    std::thread encoding([&plan, &lines] {
        try {
            lines = CollectionExportRecordStore::File::encodeLines(plan.ops);
        } catch (const Error&) {
            // Admitted one by one, the failing line is reported as any append's.
        }
    });
    CollectionExportRecordStore::PreparedLoad load{
        CollectionHistory::fromMaps(std::move(planned.placements), std::move(planned.records), logger), 0, 0};
    encoding.join();
    Prepared prepared{{{}, plan.counts, plan.otherFolder}, std::nullopt, {}};
    if (lines && !plan.ops.isEmpty()) {
        prepared.load = std::move(load);
        prepared.lines = std::move(*lines);
    }
    return prepared;
}

void report(const CollectionExportRecordStore& store, const Plan& plan)
{
    for (const auto& [placementId, size] : plan.otherFolder)
        store.logger()->error("Skipped importing %ld variants for %{public}s: its saved folder differs from the "
                              "folder they were found in",
                              size, placementId);
    store.logger()->info(
        "Bulk imported %ld collection variants into %ld new placements (%ld already done, %ld not imported)",
        plan.counts.imported, plan.counts.newPlacements, plan.counts.alreadyDone, plan.counts.notImported);
}

} // namespace

// The batches are taken by value because the coroutine uses them after it has been suspended.
Task<void> CollectionBulkImport::bulkImport(CollectionExportRecordStore& store, QList<ImportBatch> batches,
                                            BulkImportPoolStepHook afterPoolStep)
{
    const QList<bool> accepted = acceptedBatches(store, batches);
    // Becomes null if the store is destroyed during a suspension, so after the first one the store
    // is reached through this and not through the reference.
    const QPointer<CollectionExportRecordStore> target(&store);
    const auto identity = RecordStoreIdentity<CollectionExportRecordStore>::of(store);
    const quint64 revision = store.reconciliationRevision();
    // The maps are captured here, before the suspension, and so belong to the identity and
    // revision read above.
    auto preparing = detached(TaskPriority::userInitiated,
                              [placements = store.storedPlacements(), records = store.visibleRecordBodies(),
                               logger = store.logger(), &batches, &accepted]() {
                                  return prepare(planAll(placements, records, *logger, batches, accepted), *logger);
                              });
    Prepared prepared = co_await std::move(preparing);
    // Runs ahead of the checks below, so they see whatever the hook changed in the store.
    if (afterPoolStep) {
        auto hook = afterPoolStep();
        co_await std::move(hook);
    }
    if (!target)
        co_return;
    if (prepared.plan.counts.imported == 0) {
        report(*target, prepared.plan);
        co_return;
    }
    if (RecordStoreIdentity<CollectionExportRecordStore>::of(*target) != identity) {
        target->logger()->info("Bulk import abandoned: the store switched to another history while it was prepared");
        co_return;
    }
    // Without a load, or when admitPrepared returns false, control falls through to the second
    // plan. That one starts from the store's maps and does not read prepared, whose contents may
    // have been moved away.
    if (prepared.load && target->admitPrepared(revision, std::move(*prepared.load), std::move(prepared.lines))) {
        report(*target, prepared.plan);
        co_return;
    }
    const bool ready = target->state() == RecordStoreState::ready;
    // A store that is no longer ready turns all flags false: the plan has no operations and all
    // variants count as not imported.
    const Planned planned = planAll(target->storedPlacements(), target->visibleRecordBodies(), *target->logger(),
                                    batches, ready ? accepted : QList<bool>(accepted.size(), false));
    // Has to be a named variable: an unnamed result would be released before the loop starts.
    const std::shared_ptr<void> logBatch = target->batchLogAppends();
    for (const CollectionLogOp& op : planned.plan.ops)
        target->admitMutation(op);
    report(*target, planned.plan);
}

// Compares the status alone, not the file name, and counts a variant once for each batch that
// names it. A batch whose placement is unknown or has another folder adds nothing.
qint64 CollectionBulkImport::recordedVariantCount(const CollectionExportRecordStore& store,
                                                  const QList<ImportBatch>& batches)
{
    qint64 count = 0;
    for (const ImportBatch& batch : batches) {
        const std::optional<ExportPlacement> stored = store.placement(batch.placement.id);
        if (!stored || stored->relativePath != batch.placement.relativePath)
            continue;
        for (auto asset = batch.records.cbegin(); asset != batch.records.cend(); ++asset) {
            const Variants variants = store.visibleRecordBodies().value(batch.placement.id).value(asset.key()).variants;
            for (const ExportVariant variant : asset->keys())
                count += isDone(variants, variant) ? 1 : 0;
        }
    }
    return count;
}

} // namespace lv
