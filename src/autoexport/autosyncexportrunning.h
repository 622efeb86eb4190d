#pragma once

#include "model/runs/exportruncontext.h"
#include "model/runs/exportrunstate.h"
#include "model/runs/exportrunsummary.h"
#include "model/runs/exportversionselection.h"
#include "platform/async/task.h"
#include "platform/core/observablevaluebridge.h"

namespace lv {

// The export machinery as Auto Export drives it.
class AutoSyncExportRunning {
public:
    virtual ~AutoSyncExportRunning() = default;

    virtual BridgePublisher<ExportRunState> runStatePublisher() const = 0;
    virtual BridgePublisher<ExportVersionSelection> versionSelectionPublisher() const = 0;
    virtual BridgePublisher<bool> convertHEICToJPEGPublisher() const = 0;
    // Runs one automatic run to its end; a run refused because another is active
    // ends at once as failed.
    virtual Task<ExportRunSummary> runExport(ExportRunContext context) = 0;
    // Stops the current run only when it is an automatic one.
    virtual void cancelAutomaticRun() = 0;
};

} // namespace lv
