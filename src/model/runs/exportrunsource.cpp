/*
 * Maps the two run sources to and from their raw strings through one shared table, so both
 * directions use the same spelling.
 */
#include "model/runs/exportrunsource.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
constexpr RawValueNames<ExportRunSource, 2> kNames({
    QLatin1String("manual"),
    QLatin1String("autoSync"),
});
} // namespace

QString toRawValue(ExportRunSource value)
{
    return kNames.name(value);
}

std::optional<ExportRunSource> fromRawValue(std::type_identity<ExportRunSource>, QStringView raw)
{
    return kNames.value(raw);
}

} // namespace lv
