#pragma once

#include "model/records/exportplacement.h"
#include "model/records/exportvariant.h"
#include "platform/async/task.h"

#include <QString>

namespace lv {

// What the export manager asks of the timeline and collection record stores and
// of the router between them. Operations over both stores take the timeline store
// first. Main thread.
class ExportRecordStores {
public:
    virtual ~ExportRecordStores() = default;

    // Copied into both stores; each notifies only on change.
    virtual void setConvertHEICToJPEG(bool convert) = 0;
    // Both stores: a checkpoint when a threshold is reached, not awaited.
    virtual void checkpointIfNeeded() = 0;
    // Both stores: a change publication that is pending goes out now.
    virtual void publishPendingChanges() = 0;
    // Reverts the version's record when it is still marked in progress.
    virtual void clearInProgressVariant(const QString& assetId, const ExportPlacement& placement,
                                        ExportVariant variant) = 0;
    virtual Task<void> awaitCancellationCleanups() = 0;
    // Saves the store that owns the placement only; throws its persistence failure.
    virtual Task<void> flushRecords(const ExportPlacement& placement) = 0;
};

} // namespace lv
