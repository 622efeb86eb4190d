#pragma once

#include "model/runs/exportrunsummary.h"

#include <QByteArray>

namespace lv {

// The run summary file, written failure by failure: a run can end with 100,000
// failures, which as one document tree take seconds. The bytes are those of the
// codec's pretty, sorted form of ExportRunSummary::toJson.
class AutoSyncRunSummaryCodec {
public:
    static QByteArray encode(const ExportRunSummary& summary);
};

} // namespace lv
