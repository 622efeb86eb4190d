#pragma once

#include "model/records/exportvariant.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

struct AssetDescriptor;

enum class ExportVersionSelection { edited, editedWithOriginals };

QString toRawValue(ExportVersionSelection selection);
std::optional<ExportVersionSelection> fromRawValue(std::type_identity<ExportVersionSelection>, QStringView raw);
const QList<ExportVersionSelection>& allExportVersionSelections();

// The one rule that decides which variants an asset yields in a placement.
// Reads only hasAdjustments, originalUTI and isLivePhoto of the asset.
QSet<ExportVariant> variantsFor(ExportVersionSelection selection, const AssetDescriptor& asset, bool isSharedAlbum,
    bool convertHEICToJPEG, bool livePhotosPaired);

} // namespace lv
