/*
 * Judges a tile by asking the record store about its asset under the tile's current version
 * selection and pairing, and ties the store's per-asset and whole-history changes to the base
 * tile.
 */
#include "ui/library/timelineassettile.h"

#include "records/exportrecordstore.h"

namespace lv {

TimelineAssetTile::TimelineAssetTile(ExportRecordStore& records, QObject* parent)
    : AssetTile(parent)
    , m_records(records)
{
    connect(&records, &ExportRecordStore::tileAssetsChanged, this, &AssetTile::assetsChanged);
    connect(&records, &RecordStoreBase::tileHistoryRevisionChanged, this, &AssetTile::allAssetsChanged);
}

bool TimelineAssetTile::isExported(const AssetDescriptor& asset) const
{
    return m_records.tileVariantState(asset, versionSelection(), livePhotosPaired());
}

} // namespace lv
