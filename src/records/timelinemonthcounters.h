#pragma once

#include "model/records/exportrecord.h"
#include "model/records/exportstatus.h"
#include "model/records/exportvariant.h"
#include "model/runs/exportversionselection.h"

#include <QMap>
#include <QMetaType>

namespace lv {

// One timeline month's summary, kept in step with its records so that month and
// year counts never recount a history.
struct TimelineMonthCounters {
    QMap<ExportVariant, QMap<ExportStatus, qint64>> variantStatus;
    qint64 bothVariantsDone = 0;
    qint64 originalDoneAtNaturalStem = 0;
    qint64 editedFallbackCovered = 0;
    qint64 pairedVideoIncomplete = 0;
    // An unedited photo converted to JPEG has only its edited file.
    qint64 editedDoneWithoutOriginal = 0;

    static const TimelineMonthCounters& empty();

    // Adds (delta +1) or removes (delta -1) what one record of the month counts.
    void addContribution(const ExportRecord& record, int delta);

    qint64 count(ExportVariant variant, ExportStatus status) const;

    // The month's exported assets out of totalCount, adjustedCount of them edited.
    qint64 exportedCount(qint64 totalCount, qint64 adjustedCount, ExportVersionSelection selection,
                         bool pairedVideos, bool convertHEICToJPEG) const;

    friend bool operator==(const TimelineMonthCounters&, const TimelineMonthCounters&) = default;

private:
    void addToStatus(ExportVariant variant, ExportStatus status, int delta);
};

} // namespace lv

Q_DECLARE_METATYPE(lv::TimelineMonthCounters)
