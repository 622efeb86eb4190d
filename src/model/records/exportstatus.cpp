/*
 * Maps each export status to its text name and back through one table; text that matches no name
 * gives an absent value.
 */
#include "model/records/exportstatus.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
// Same order as the enum's cases.
constexpr RawValueNames<ExportStatus, 4> kNames({
    QLatin1String("pending"),
    QLatin1String("inProgress"),
    QLatin1String("done"),
    QLatin1String("failed"),
});
} // namespace

QString toRawValue(ExportStatus value)
{
    return kNames.name(value);
}

std::optional<ExportStatus> fromRawValue(std::type_identity<ExportStatus>, QStringView raw)
{
    return kNames.value(raw);
}

} // namespace lv
