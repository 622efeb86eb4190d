#pragma once

#include "model/records/monthexportstatus.h"

#include <QString>

namespace lv {

// How far one placement is exported.
struct PlacementSummary {
    QString placementId;
    qint64 exportedCount = 0;
    qint64 totalCount = 0;
    MonthExportStatus status = MonthExportStatus::notExported;

    friend bool operator==(const PlacementSummary&, const PlacementSummary&) = default;
};

} // namespace lv
