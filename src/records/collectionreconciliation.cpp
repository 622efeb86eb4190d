/*
 * Connects the collection store to the shared reconciliation template, which compares done
 * variants with the files on disk. CollectionSide supplies the parts that differ for collections:
 * how to list the expected files and how to remove records whose file is gone. The public
 * functions forward to the template or build a file check directly.
 */
#include "records/collectionreconciliation.h"

#include "records/recordreconciliation.h"

namespace lv {

namespace {

struct CollectionSide {
    using Probe = CollectionExportRecordStore::CompletedVariantProbe;

    static constexpr auto kPrunedMessage = "Reconciled collections: pruned %ld variants, %ld records";

    static std::function<QList<Probe>()> probeBuilder(const CollectionExportRecordStore& store, const QString& root)
    {
        // Captures copies and not the store, so the builder can run later on another thread while
        // the store keeps changing.
        return [bodies = store.visibleRecordBodies(), placements = store.storedPlacements(), root] {
            return CollectionExportRecordStore::completedVariantProbes(bodies, placements, root, std::nullopt);
        };
    }
    static void removeMissing(CollectionExportRecordStore& store, const QList<Probe>& missing, qint64& variants,
                              qint64& records)
    {
        QList<CollectionExportRecordStore::MissingVariant> gone;
        gone.reserve(missing.size());
        // Drops the path, since removal finds a record by placement, asset and variant alone.
        for (const Probe& probe : missing)
            gone.append({probe.placementId, probe.assetId, probe.variantKey});
        store.removeMissingVariants(gone, variants, records);
    }
};

using Reconciliation = RecordReconciliation<CollectionExportRecordStore, CollectionSide>;

} // namespace

Task<PruneResult> CollectionReconciliation::pruneMissing(CollectionExportRecordStore& store, QString root,
                                                         std::shared_ptr<ExportDirectoryResolving> directoryAccess,
                                                         std::function<bool()> isCurrent)
{
    return Reconciliation::pruneMissing(&store, std::move(root), std::move(directoryAccess), std::move(isCurrent));
}

Task<std::optional<bool>> CollectionReconciliation::reconcileWithDisk(
    CollectionExportRecordStore& store, QString root, std::shared_ptr<ExportDirectoryResolving> directoryAccess,
    std::function<bool()> isCurrent)
{
    return Reconciliation::reconcileWithDisk(&store, std::move(root), std::move(directoryAccess),
                                             std::move(isCurrent));
}

std::optional<CompletedFileCheck> CollectionReconciliation::makeCompletedFileCheck(
    const CollectionExportRecordStore& store, const QString& root, const std::optional<QString>& placementId)
{
    // Lists the probes at once from the live store, unlike probeBuilder, so call it on the store's
    // thread; a ReconciliationVerificationError from the listing reaches the caller.
    return completedFileCheckOf(store.completedVariantProbes(root, placementId), root,
                                store.reconciliationFileChecker());
}

} // namespace lv
