/*
 * Converts a cancel reason to its text name and back through one shared table.
 */
#include "model/runs/exportcancelreason.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
// The names follow the order and number of the enumerators.
constexpr RawValueNames<ExportCancelReason, 4> kNames({
    QLatin1String("userCancelled"),
    QLatin1String("destinationUnavailable"),
    QLatin1String("supersededByManualRun"),
    QLatin1String("appTerminated"),
});
} // namespace

QString toRawValue(ExportCancelReason value)
{
    return kNames.name(value);
}

std::optional<ExportCancelReason> fromRawValue(std::type_identity<ExportCancelReason>, QStringView raw)
{
    return kNames.value(raw);
}

} // namespace lv
