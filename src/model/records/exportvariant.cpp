/*
 * Converts export variants to and from their text names, lists them, and tells the original side
 * from the edited one.
 */
#include "model/records/exportvariant.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
// Follows the enum's order. A variant added here may also need a place in isOriginalSide.
constexpr RawValueNames<ExportVariant, 4> kNames({
    QLatin1String("original"),
    QLatin1String("edited"),
    QLatin1String("originalPairedVideo"),
    QLatin1String("editedPairedVideo"),
});
} // namespace

QString toRawValue(ExportVariant value)
{
    return kNames.name(value);
}

std::optional<ExportVariant> fromRawValue(std::type_identity<ExportVariant>, QStringView raw)
{
    return kNames.value(raw);
}

const QList<ExportVariant>& allExportVariants()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<ExportVariant> all = kNames.allCases();
    return all;
}

bool isOriginalSide(ExportVariant variant)
{
    return variant == ExportVariant::original || variant == ExportVariant::originalPairedVideo;
}

} // namespace lv
