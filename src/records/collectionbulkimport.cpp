#include "records/collectionbulkimport.h"

#include "platform/async/detached.h"
#include "platform/core/text.h"

#include <QPointer>

#include <algorithm>
#include <thread>

namespace lv {

namespace {

using Variants = QMap<QString, ExportVariantRecord>;
using Placements = CollectionExportRecordStore::Placements;
using RecordBodies = CollectionExportRecordStore::RecordBodies;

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

bool isDone(const Variants& variants, ExportVariant variant)
{
    const auto found = variants.constFind(toRawValue(variant));
    return found != variants.cend() && found->status == ExportStatus::done;
}

// The operations of all batches over the maps as they stand, which take each
// operation in turn; a refused batch is named with its size.
struct Plan {
    QList<CollectionLogOp> ops;
    Counts counts;
    QList<std::pair<QString, qint64>> otherFolder;
};

class Planner {
public:
    Planner(Placements placements, RecordBodies records, const Logger& logger)
        : m_placements(std::move(placements))
        , m_records(std::move(records))
        , m_logger(logger)
    {
    }

    void take(const CollectionBulkImport::ImportBatch& batch)
    {
        if (!takeBatch(batch)) {
            const qint64 size = variantCount(batch);
            m_plan.otherFolder.append({batch.placement.id, size});
            m_plan.counts.notImported += size;
        }
    }
    void refuse(const CollectionBulkImport::ImportBatch& batch) { m_plan.counts.notImported += variantCount(batch); }

    Plan& plan() { return m_plan; }
    CollectionExportRecordStore::PreparedLoad preparedLoad()
    {
        return {CollectionHistory::fromMaps(std::move(m_placements), std::move(m_records), m_logger), 0, 0};
    }

private:
    // False when the batch's placement's saved folder is another.
    bool takeBatch(const CollectionBulkImport::ImportBatch& batch)
    {
        const QString& id = batch.placement.id;
        const auto stored = m_placements.constFind(id);
        const bool known = stored != m_placements.cend();
        if (known && stored->relativePath != batch.placement.relativePath)
            return false;
        QStringList assetIds = batch.records.keys();
        sortByUnicodeScalars(assetIds);
        const QHash<QString, CollectionRecordBody> bodies = m_records.value(id);
        QList<CollectionLogOp> changed;
        changed.reserve(assetIds.size());
        m_plan.ops.reserve(m_plan.ops.size() + assetIds.size() + 1);
        for (const QString& assetId : std::as_const(assetIds)) {
            Variants merged = bodies.value(assetId).variants;
            bool assetChanged = false;
            const auto& incoming = batch.records[assetId];
            for (auto variant = incoming.cbegin(); variant != incoming.cend(); ++variant) {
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
        if (changed.isEmpty())
            return true;
        if (!known) {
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
    for (const auto& batch : batches)
        accepted.append(store.state() == RecordStoreState::ready && store.acceptsPlacement(batch.placement));
    return accepted;
}

void planAll(Planner& planner, const QList<CollectionBulkImport::ImportBatch>& batches, const QList<bool>& accepted)
{
    for (qsizetype index = 0; index < batches.size(); ++index) {
        if (accepted.at(index))
            planner.take(batches.at(index));
        else
            planner.refuse(batches.at(index));
    }
}

// What the main thread needs of a plan made on the pool: its counts and refusals,
// the history and the log lines; the operations are freed where they were made.
struct Prepared {
    Plan plan;
    std::optional<CollectionExportRecordStore::PreparedLoad> load;
    CollectionExportRecordStore::File::EncodedLines lines;
};

Prepared prepare(Planner& planner)
{
    Plan& plan = planner.plan();
    std::optional<CollectionExportRecordStore::File::EncodedLines> lines;
    // The lines are encoded while the history is built.
    std::thread encoding([&plan, &lines] {
        try {
            lines = CollectionExportRecordStore::File::encodeLines(plan.ops);
        } catch (const Error&) {
            // Admitted one by one, the failing line is reported as any append's.
        }
    });
    CollectionExportRecordStore::PreparedLoad load = planner.preparedLoad();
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

Task<void> CollectionBulkImport::bulkImport(CollectionExportRecordStore& store, QList<ImportBatch> batches)
{
    const QList<bool> accepted = acceptedBatches(store, batches);
    const QPointer<CollectionExportRecordStore> target(&store);
    const quint64 revision = store.reconciliationRevision();
    auto preparing = detached(TaskPriority::userInitiated,
                              [placements = store.storedPlacements(), records = store.visibleRecordBodies(),
                               logger = store.logger(), &batches, &accepted]() {
                                  Planner planner(placements, records, *logger);
                                  planAll(planner, batches, accepted);
                                  return prepare(planner);
                              });
    Prepared prepared = co_await std::move(preparing);
    if (!target)
        co_return;
    if (prepared.plan.counts.imported == 0
        || (prepared.load
            && target->admitPrepared(revision, std::move(*prepared.load), std::move(prepared.lines)))) {
        report(*target, prepared.plan);
        co_return;
    }
    Planner planner(target->storedPlacements(), target->visibleRecordBodies(), *target->logger());
    const bool ready = target->state() == RecordStoreState::ready;
    planAll(planner, batches, ready ? accepted : QList<bool>(accepted.size(), false));
    const std::shared_ptr<void> logBatch = target->batchLogAppends();
    for (const CollectionLogOp& op : std::as_const(planner.plan().ops))
        target->admitMutation(op);
    report(*target, planner.plan());
}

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
