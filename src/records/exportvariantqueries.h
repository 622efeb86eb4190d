#pragma once

#include "model/library/assetdescriptor.h"
#include "model/records/exportvariant.h"
#include "model/records/exportvariantrecord.h"
#include "model/runs/exportversionselection.h"

#include <QMap>
#include <QSet>

namespace lv {

using VariantRecords = QMap<ExportVariant, ExportVariantRecord>;

// Whether the variant still has to be exported: not done, and not a paired
// video already recorded as unavailable.
bool variantNeedsExport(ExportVariant variant, const VariantRecords& records);

// An edited asset whose edit could not be rendered counts as exported under
// "edited" when its original was backed up in its place.
bool isEditedCoveredByOriginalBackup(const VariantRecords& records, const AssetDescriptor& asset,
                                     ExportVersionSelection selection);

// Only the edited file is wanted and its resource was missing.
bool hasEditedResourceUnavailable(const VariantRecords& records, const QSet<ExportVariant>& wanted);

// Whether the recorded variants cover everything the asset needs in a placement.
bool variantRecordsCoverAsset(const VariantRecords& records, const AssetDescriptor& asset,
                              ExportVersionSelection selection, bool convertHEICToJPEG, bool livePhotosPaired,
                              bool isSharedAlbum = false);

} // namespace lv
