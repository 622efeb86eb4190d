/*
 * Decides from an asset's variant records whether its export still has work to do.
 * variantNeedsExport judges one variant; variantRecordsCoverAsset asks it about the variants the
 * selection wants and accepts a backed-up original as a substitute for an edited file. The
 * functions only read their arguments and keep no state.
 */
#include "records/exportvariantqueries.h"

namespace lv {

namespace {

bool hasRecord(const VariantRecords& records, ExportVariant variant, ExportStatus status,
               const std::optional<ExportVariantReason>& reason = std::nullopt)
{
    // A variant without a record matches no status. The reason is compared only when the caller
    // gives one.
    const auto it = records.constFind(variant);
    return it != records.cend() && it->status == status && (!reason || it->reason == reason);
}

bool isPairedVideo(ExportVariant variant)
{
    return variant == ExportVariant::originalPairedVideo || variant == ExportVariant::editedPairedVideo;
}

} // namespace

bool variantNeedsExport(ExportVariant variant, const VariantRecords& records)
{
    if (hasRecord(records, variant, ExportStatus::done))
        return false;
    // A paired video that failed for another reason still needs export, and so does a failed still
    // variant whatever its reason.
    return !(isPairedVideo(variant)
             && hasRecord(records, variant, ExportStatus::failed, ExportVariantReason::pairedVideoUnavailable()));
}

bool isEditedCoveredByOriginalBackup(const VariantRecords& records, const AssetDescriptor& asset,
                                     ExportVersionSelection selection)
{
    return selection == ExportVersionSelection::edited && asset.hasAdjustments
        && hasRecord(records, ExportVariant::original, ExportStatus::done)
        && hasRecord(records, ExportVariant::edited, ExportStatus::failed,
                     ExportVariantReason::editedUnavailableOriginalBackedUp());
}

bool hasEditedResourceUnavailable(const VariantRecords& records, const QSet<ExportVariant>& wanted)
{
    // The sets must be equal: with original and edited both wanted this is false, even if the
    // edited record carries the failure.
    return wanted == QSet<ExportVariant>{ExportVariant::edited}
        && hasRecord(records, ExportVariant::edited, ExportStatus::failed,
                     ExportVariantReason::editedResourceUnavailable());
}

bool variantRecordsCoverAsset(const VariantRecords& records, const AssetDescriptor& asset,
                              ExportVersionSelection selection, bool convertHEICToJPEG, bool livePhotosPaired,
                              bool isSharedAlbum)
{
    const QSet<ExportVariant> wanted =
        variantsFor(selection, asset, isSharedAlbum, convertHEICToJPEG, livePhotosPaired);
    for (const ExportVariant variant : wanted) {
        if (variantNeedsExport(variant, records))
            return isEditedCoveredByOriginalBackup(records, asset, selection);
    }
    // Also reached when no variant is wanted, so such an asset counts as covered.
    return true;
}

} // namespace lv
