/*
 * Maps the video layouts to and from their raw strings through one table, which also supplies the
 * list of all layouts.
 */
#include "model/runs/exportvideolayout.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
constexpr RawValueNames<ExportVideoLayout, 2> kNames({
    QLatin1String("flat"),
    QLatin1String("subfolder"),
});
} // namespace

QString toRawValue(ExportVideoLayout value)
{
    return kNames.name(value);
}

std::optional<ExportVideoLayout> fromRawValue(std::type_identity<ExportVideoLayout>, QStringView raw)
{
    return kNames.value(raw);
}

const QList<ExportVideoLayout>& allExportVideoLayouts()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QList<ExportVideoLayout> all = kNames.allCases();
    return all;
}

} // namespace lv
