#include "records/collectionbulkimport.h"

#include "platform/core/text.h"

#include <algorithm>

namespace lv {

namespace {

using Variants = QMap<QString, ExportVariantRecord>;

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

Variants storedVariants(const CollectionExportRecordStore& store, const QString& placementId, const QString& assetId)
{
    return store.visibleRecordBodies().value(placementId).value(assetId).variants;
}

// Writes the batch's new variants; false when its placement's saved folder is another.
bool importBatch(CollectionExportRecordStore& store, const CollectionBulkImport::ImportBatch& batch, Counts& counts)
{
    const QString& id = batch.placement.id;
    const std::optional<ExportPlacement> stored = store.placement(id);
    if (stored && stored->relativePath != batch.placement.relativePath)
        return false;
    QStringList assetIds = batch.records.keys();
    std::sort(assetIds.begin(), assetIds.end(),
              [](const QString& lhs, const QString& rhs) { return compareUnicodeScalars(lhs, rhs) < 0; });
    QList<std::pair<QString, Variants>> changed;
    for (const QString& assetId : std::as_const(assetIds)) {
        Variants merged = storedVariants(store, id, assetId);
        bool assetChanged = false;
        const auto& incoming = batch.records[assetId];
        for (auto variant = incoming.cbegin(); variant != incoming.cend(); ++variant) {
            if (isDone(merged, variant.key())) {
                ++counts.alreadyDone;
                continue;
            }
            merged.insert(toRawValue(variant.key()), *variant);
            ++counts.imported;
            assetChanged = true;
        }
        if (assetChanged)
            changed.append({assetId, std::move(merged)});
    }
    if (changed.isEmpty())
        return true;
    if (!stored) {
        store.admitMutation(CollectionLogOp::upsertPlacement(id, batch.placement));
        ++counts.newPlacements;
    }
    for (const auto& [assetId, variants] : std::as_const(changed))
        store.admitMutation(CollectionLogOp::upsertRecord(id, assetId, CollectionRecordBody{variants}));
    return true;
}

} // namespace

void CollectionBulkImport::bulkImport(CollectionExportRecordStore& store, const QList<ImportBatch>& batches)
{
    Counts counts;
    const std::shared_ptr<void> logBatch = store.batchLogAppends();
    for (const ImportBatch& batch : batches) {
        const qint64 size = variantCount(batch);
        if (store.state() != RecordStoreState::ready || !store.acceptsPlacement(batch.placement)) {
            counts.notImported += size;
            continue;
        }
        if (!importBatch(store, batch, counts)) {
            store.logger()->error("Skipped importing %ld variants for %{public}s: its saved folder differs from the "
                                  "folder they were found in",
                                  size, batch.placement.id);
            counts.notImported += size;
        }
    }
    store.logger()->info(
        "Bulk imported %ld collection variants into %ld new placements (%ld already done, %ld not imported)",
        counts.imported, counts.newPlacements, counts.alreadyDone, counts.notImported);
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
            const Variants variants = storedVariants(store, batch.placement.id, asset.key());
            for (const ExportVariant variant : asset->keys())
                count += isDone(variants, variant) ? 1 : 0;
        }
    }
    return count;
}

} // namespace lv
