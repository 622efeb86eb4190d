/*
 * Holds the raw names of the version selections and the rule that turns a selection, an asset and
 * a few settings into a set of variants. The rule picks the still or main variants first and adds
 * paired videos to match them.
 */
#include "model/runs/exportversionselection.h"

#include "model/coding/rawvaluenames.h"
#include "model/library/assetdescriptor.h"

namespace lv {

namespace {
constexpr RawValueNames<ExportVersionSelection, 2> kNames({
    QLatin1String("edited"),
    QLatin1String("editedWithOriginals"),
});
} // namespace

QString toRawValue(ExportVersionSelection value)
{
    return kNames.name(value);
}

std::optional<ExportVersionSelection> fromRawValue(std::type_identity<ExportVersionSelection>, QStringView raw)
{
    return kNames.value(raw);
}

const QList<ExportVersionSelection>& allExportVersionSelections()
{
    static const QList<ExportVersionSelection> all = kNames.allCases();
    return all;
}

namespace {

bool isHeicOrHeif(const std::optional<QString>& uti)
{
    // A missing UTI counts as not HEIC, so such an asset keeps its original variant even with
    // conversion on.
    if (!uti)
        return false;
    const QString lowered = uti->toLower();
    return lowered == QLatin1String("public.heic") || lowered == QLatin1String("public.heif");
}

} // namespace

QSet<ExportVariant> variantsFor(ExportVersionSelection selection, const AssetDescriptor& asset, bool isSharedAlbum,
    bool convertHEICToJPEG, bool livePhotosPaired)
{
    // Returns before the adjustments, conversion and Live Photo settings are looked at, so none of
    // them affects a shared album.
    if (isSharedAlbum)
        return {ExportVariant::original};

    QSet<ExportVariant> variants;
    if (asset.hasAdjustments) {
        variants.insert(ExportVariant::edited);
        if (selection == ExportVersionSelection::editedWithOriginals)
            variants.insert(ExportVariant::original);
    } else if (convertHEICToJPEG && isHeicOrHeif(asset.originalUTI)) {
        // The converted JPEG is recorded as the edited variant.
        variants.insert(ExportVariant::edited);
    } else {
        variants.insert(ExportVariant::original);
    }

    // Has to run after the variants above are settled, since each one brings its own video:
    // {edited, original} grows to four entries, {edited} to two.
    if (livePhotosPaired && asset.isLivePhoto) {
        if (variants.contains(ExportVariant::original))
            variants.insert(ExportVariant::originalPairedVideo);
        if (variants.contains(ExportVariant::edited))
            variants.insert(ExportVariant::editedPairedVideo);
    }
    return variants;
}

} // namespace lv
