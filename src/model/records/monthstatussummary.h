#pragma once

#include "model/records/monthexportstatus.h"

namespace lv {

// What the asset grid shows for a month (or, with year and month 0, a collection).
struct MonthStatusSummary {
    int year = 0;
    int month = 0;
    qint64 exportedCount = 0;
    qint64 totalCount = 0;
    MonthExportStatus status = MonthExportStatus::notExported;

    friend bool operator==(const MonthStatusSummary&, const MonthStatusSummary&) = default;
};

} // namespace lv
