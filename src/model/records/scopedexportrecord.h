#pragma once

#include "model/exportplacement.h"
#include "model/exportvariant.h"
#include "model/exportvariantrecord.h"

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
