#pragma once

#include "model/records/exportplacement.h"
#include "ui/library/assettile.h"

#include <optional>

namespace lv {

class CollectionExportRecordStore;

// Tiles of Favorites, an album or a shared album: exported within the
// collection's placement; nothing counts as exported before it is resolved.
class CollectionAssetTile : public AssetTile {
    Q_OBJECT

public:
    explicit CollectionAssetTile(CollectionExportRecordStore& records, QObject* parent = nullptr);

    const std::optional<ExportPlacement>& placement() const { return m_placement; }
    void setPlacement(const std::optional<ExportPlacement>& placement);
    bool isExported(const AssetDescriptor& asset) const override;

private:
    CollectionExportRecordStore& m_records;
    std::optional<ExportPlacement> m_placement;
};

} // namespace lv
