#pragma once

#include "ui/design/covertile.h"

#include <optional>

namespace lv {

class ExportManager;
class ExportRecordStore;
class TimelineSidebarCounts;

// One month's tile of a year: its covers, its name, its photo count and whether it
// is fully exported.
class MonthTileView {
public:
    static constexpr qreal kCoverSide = 180;

    static CoverTile tile(int year, int month, std::optional<qint64> photoCount, bool isFullyExported,
                          const CoverTileContent& content);
    static QString accessibilityHint() { return QStringLiteral("Opens the month's photos"); }
    // Every photo of the month exported under the settings, by the store's month rule;
    // never while its edited count is unknown.
    static bool isMonthFullyExported(const TimelineSidebarCounts& counts, const ExportRecordStore& records,
                                     const ExportManager& exports, int year, int month);
};

} // namespace lv
