/*
 * Judges assets as exported within one placement and narrows the record store's changes to the
 * tiles they concern.
 */
#include "ui/library/collectionassettile.h"

#include "records/collectionexportrecordstore.h"

namespace lv {

CollectionAssetTile::CollectionAssetTile(CollectionExportRecordStore& records, QObject* parent)
    : AssetTile(parent)
    , m_records(records)
{
    connect(&records, &CollectionExportRecordStore::tileRecordsChanged, this,
            [this](const QSet<CollectionTileRecordKey>& keys) {
                if (!m_placement)
                    return;
                // With placement A set, changes to asset 1 in A and asset 2 in B report asset 1
                // alone; changes only in B report nothing.
                QSet<QString> assetIds;
                for (const CollectionTileRecordKey& key : keys) {
                    if (key.placementId == m_placement->id)
                        assetIds.insert(key.assetId);
                }
                if (!assetIds.isEmpty())
                    emit assetsChanged(assetIds);
            });
    // This signal is passed on without asset ids, so every tile is re-evaluated.
    connect(&records, &RecordStoreBase::tileHistoryRevisionChanged, this, &AssetTile::allAssetsChanged);
}

void CollectionAssetTile::setPlacement(const std::optional<ExportPlacement>& placement)
{
    if (m_placement == placement)
        return;
    m_placement = placement;
    emit allAssetsChanged();
}

bool CollectionAssetTile::isExported(const AssetDescriptor& asset) const
{
    return m_placement && m_records.isExported(asset, *m_placement, versionSelection(), livePhotosPaired());
}

} // namespace lv
