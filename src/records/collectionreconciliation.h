#pragma once

#include "persistence/files/exportdirectoryresolving.h"
#include "persistence/reconciliation/completedfilecheck.h"
#include "platform/async/task.h"
#include "records/collectionexportrecordstore.h"
#include "records/pruneresult.h"

#include <functional>
#include <optional>

namespace lv {

// The collection history compared with the destination on disk. Main thread; the
// file system is touched only in detached tasks. Placements are never removed.
class CollectionReconciliation {
public:
    // Throws ReconciliationVerificationError or the destination's identity error; nothing is removed then.
    static Task<PruneResult> pruneMissing(CollectionExportRecordStore& store, QString root,
                                          std::shared_ptr<ExportDirectoryResolving> directoryAccess,
                                          std::function<bool()> isCurrent);
    static Task<std::optional<bool>> reconcileWithDisk(CollectionExportRecordStore& store, QString root,
                                                       std::shared_ptr<ExportDirectoryResolving> directoryAccess,
                                                       std::function<bool()> isCurrent);
    // The check of one placement's done files, or of all; nothing without probes.
    // Only builds paths; throws ReconciliationVerificationError.
    static std::optional<CompletedFileCheck> makeCompletedFileCheck(const CollectionExportRecordStore& store,
                                                                    const QString& root,
                                                                    const std::optional<QString>& placementId);
};

} // namespace lv
