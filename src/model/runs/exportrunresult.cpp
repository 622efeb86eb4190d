/*
 * Converts a run's result to its text name and back through one table.
 */
#include "model/runs/exportrunresult.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
// Listed in the order of the enumerators, one name for each.
constexpr RawValueNames<ExportRunResult, 5> kNames({
    QLatin1String("completed"),
    QLatin1String("failed"),
    QLatin1String("cancelled"),
    QLatin1String("interrupted"),
    QLatin1String("superseded"),
});
} // namespace

QString toRawValue(ExportRunResult value)
{
    return kNames.name(value);
}

std::optional<ExportRunResult> fromRawValue(std::type_identity<ExportRunResult>, QStringView raw)
{
    return kNames.value(raw);
}

} // namespace lv
