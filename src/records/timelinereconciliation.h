#pragma once

#include "persistence/files/exportdirectoryresolving.h"
#include "persistence/reconciliation/completedfilecheck.h"
#include "platform/async/task.h"
#include "records/exportrecordstore.h"
#include "records/pruneresult.h"

#include <functional>
#include <optional>

namespace lv {

// The timeline history compared with the destination on disk. Main thread; the
// file system is touched only in detached tasks.
class TimelineReconciliation {
public:
    // Throws ReconciliationVerificationError or the destination's identity error; nothing is removed then.
    static Task<PruneResult> pruneMissing(ExportRecordStore& store, QString root,
                                          std::shared_ptr<ExportDirectoryResolving> directoryAccess,
                                          std::function<bool()> isCurrent);
    static Task<std::optional<bool>> reconcileWithDisk(ExportRecordStore& store, QString root,
                                                       std::shared_ptr<ExportDirectoryResolving> directoryAccess,
                                                       std::function<bool()> isCurrent);
    // The check of the done files of a month, a year, or (neither given) the whole
    // timeline, whose probes are then built off the main thread. Nothing without probes.
    static Task<std::optional<CompletedFileCheck>> verifyCompletedVariants(ExportRecordStore& store, QString root,
                                                                           std::optional<int> year,
                                                                           std::optional<int> month);
};

} // namespace lv
