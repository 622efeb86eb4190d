/*
 * Builds the value a month's tile is painted from and decides whether the month counts as fully
 * exported. Both functions are static and keep no state, so a caller asks again when counts,
 * records or settings change.
 */
#include "ui/library/monthtileview.h"

#include "export/exportmanager.h"
#include "platform/core/errorsignature.h"
#include "records/exportrecordstore.h"
#include "ui/design/counttexts.h"
#include "ui/library/timelinesidebarcounts.h"

namespace lv {

CoverTile MonthTileView::tile(int year, int month, std::optional<qint64> photoCount, bool isFullyExported,
                              const CoverTileContent& content)
{
    // An unknown count gives a one-space caption, and the spoken label leaves it out.
    const QString caption = photoCount ? photoCountText(*photoCount) : QStringLiteral(" ");
    QStringList label{QStringLiteral("Month"), monthName(month) + u' ' + QString::number(year)};
    if (photoCount)
        label << caption;
    if (isFullyExported)
        label << QStringLiteral("fully exported");
    // A preview not yet requested is announced like one under way.
    if (content.kind == CoverTileContent::Kind::idle || content.kind == CoverTileContent::Kind::loading)
        label << QStringLiteral("Loading preview");
    else if (content.kind == CoverTileContent::Kind::failed)
        label << QStringLiteral("Couldn't load preview");
    return {CoverTileStyle::month, monthName(month), caption, label.join(QStringLiteral(", ")), content,
            isFullyExported, false, false};
}

bool MonthTileView::isMonthFullyExported(const TimelineSidebarCounts& counts, const ExportRecordStore& records,
                                         const ExportManager& exports, int year, int month)
{
    const std::optional<TimelineSidebarCounts::MonthCounts> stored = counts.counts(year, month);
    // An empty month is refused here, since 0 exported >= 0 photos would otherwise pass.
    if (!stored || stored->total < 1 || !stored->adjusted)
        return false;
    // With 12 photos, 11 exported gives false and 12 gives true.
    return records.monthExportedCount(records.monthCounters(year, month), stored->total, *stored->adjusted,
                                      exports.versionSelection(), exports.livePhotosPairedExport())
        >= stored->total;
}

} // namespace lv
