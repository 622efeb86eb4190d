#pragma once

#include "model/records/exportplacement.h"
#include "model/records/exportvariant.h"
#include "model/records/exportvariantrecord.h"

#include <QHash>
#include <QMap>
#include <QString>

namespace lv {

// The records bulk import brings in for one placement, per asset.
struct CollectionImportBatch {
    ExportPlacement placement;
    QHash<QString, QMap<ExportVariant, ExportVariantRecord>> records;

    friend bool operator==(const CollectionImportBatch&, const CollectionImportBatch&) = default;
};

} // namespace lv
