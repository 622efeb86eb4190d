#pragma once

#include "ui/library/assettile.h"

namespace lv {

class ExportRecordStore;

// Tiles of a timeline month: exported by the timeline history's own rule.
class TimelineAssetTile : public AssetTile {
    Q_OBJECT

public:
    explicit TimelineAssetTile(ExportRecordStore& records, QObject* parent = nullptr);

    bool isExported(const AssetDescriptor& asset) const override;

private:
    ExportRecordStore& m_records;
};

} // namespace lv
