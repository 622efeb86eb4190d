#pragma once

#include "model/runs/exportfailuresignal.h"
#include "model/runs/exportjob.h"
#include "platform/async/task.h"

#include <optional>

namespace lv {

// The per-asset export of one queued job: writes the asset's versions into the
// job's placement and answers the signal that must stop the run, if any.
class ExportJobExporting {
public:
    virtual ~ExportJobExporting() = default;
    virtual Task<std::optional<ExportFailureSignal>> exportJob(ExportJob job, qint64 generation) = 0;
};

} // namespace lv
