/*
 * Maps the two run visibilities to and from their raw strings through one shared table, which
 * keeps both directions on the same spelling.
 */
#include "model/runs/exportrunvisibility.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
constexpr RawValueNames<ExportRunVisibility, 2> kNames({
    QLatin1String("userVisible"),
    QLatin1String("background"),
});
} // namespace

QString toRawValue(ExportRunVisibility value)
{
    return kNames.name(value);
}

std::optional<ExportRunVisibility> fromRawValue(std::type_identity<ExportRunVisibility>, QStringView raw)
{
    return kNames.value(raw);
}

} // namespace lv
