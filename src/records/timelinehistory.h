#pragma once

#include "model/records/exportrecord.h"
#include "model/records/exportrecordmutation.h"
#include "persistence/files/filenameclaims.h"
#include "records/timelineclaimfolder.h"
#include "records/timelinemonthcounters.h"
#include "records/timelinemonthkey.h"

#include <QHash>

#include <optional>

namespace lv {

// The timeline history with what is derived from it: per-month counters and
// the file names each folder holds. The three change only together.
struct TimelineHistory {
    using Records = QHash<QString, ExportRecord>;

    Records records;
    QHash<TimelineMonthKey, TimelineMonthCounters> monthCounters;
    FilenameClaims<TimelineClaimFolder> claims;

    static TimelineHistory fromRecords(Records records);

    // False for an upsert without a record, which changes nothing.
    bool apply(const ExportRecordMutation& mutation);

    const TimelineMonthCounters& counters(int year, int month) const;

    // The log on top of the snapshot, then leftovers of an interrupted run failed.
    static Records replay(std::optional<Records> snapshot, const QList<ExportRecordMutation>& mutations);
    static void markInterruptedVariants(Records& records);

private:
    void addContribution(const ExportRecord& record, int delta);
    static void changeClaims(FilenameClaims<TimelineClaimFolder>& claims, const ExportRecord& record, int delta);
};

} // namespace lv
