/*
 * Rates a month's export progress from two counts and converts the rating to and from text.
 */
#include "model/records/monthexportstatus.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
constexpr RawValueNames<MonthExportStatus, 3> kNames({
    QLatin1String("notExported"),
    QLatin1String("partial"),
    QLatin1String("complete"),
});
} // namespace

QString toRawValue(MonthExportStatus value)
{
    return kNames.name(value);
}

std::optional<MonthExportStatus> fromRawValue(std::type_identity<MonthExportStatus>, QStringView raw)
{
    return kNames.value(raw);
}

MonthExportStatus monthExportStatus(qint64 exportedCount, qint64 totalCount)
{
    // Comes first because with both counts at 0 the comparison below would report complete.
    if (exportedCount == 0 || totalCount == 0)
        return MonthExportStatus::notExported;
    // 3 of 10 is partial; 10 of 10 is complete, and so is 11 of 10.
    return exportedCount >= totalCount ? MonthExportStatus::complete : MonthExportStatus::partial;
}

} // namespace lv
