#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

// One file that an asset can yield in a placement.
enum class ExportVariant { original, edited, originalPairedVideo, editedPairedVideo };

QString toRawValue(ExportVariant variant);
std::optional<ExportVariant> fromRawValue(std::type_identity<ExportVariant>, QStringView raw);
const QList<ExportVariant>& allExportVariants();
// The original or its paired video, as opposed to the edited side.
bool isOriginalSide(ExportVariant variant);

inline size_t qHash(ExportVariant variant, size_t seed = 0)
{
    return qHash(toRawValue(variant), seed);
}

} // namespace lv
