#pragma once

#include "model/records/exportplacement.h"
#include "model/records/exportvariant.h"
#include "model/records/exportvariantrecord.h"

#include <QMap>
#include <QString>

namespace lv {

// An asset's variant records within one placement.
struct ScopedExportRecord {
    ExportPlacement placement;
    QString assetId;
    QMap<ExportVariant, ExportVariantRecord> variants;

    friend bool operator==(const ScopedExportRecord&, const ScopedExportRecord&) = default;
};

} // namespace lv
