#pragma once

#include "model/records/exportplacement.h"
#include "model/records/exportvariant.h"
#include "model/records/exportvariantrecord.h"

#include <QList>
#include <QMap>
#include <QString>

namespace lv {

// One line of the detail pane's export status: a version and how it stands.
struct AssetDetailStatusRow {
    enum class Tone { primary, secondary, red };
    QString text;
    Tone tone = Tone::primary;
    friend bool operator==(const AssetDetailStatusRow&, const AssetDetailStatusRow&) = default;
};

// The line of one version's record under its label ("Edited").
AssetDetailStatusRow assetDetailStatusRow(const ExportVariantRecord& record, const QString& label);
// The lines of an asset's recorded versions in a placement, in the order original,
// Live Photo video, edited, edited Live Photo video; only the original in a shared album.
// Of an asset without edits the edited version can only be its JPEG conversion, and says so.
QList<AssetDetailStatusRow> assetDetailStatusRows(bool hasEdits, ExportPlacement::Kind placementKind,
                                                  const QMap<ExportVariant, ExportVariantRecord>& records);

} // namespace lv
