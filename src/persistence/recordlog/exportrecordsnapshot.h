#pragma once

#include "model/records/exportrecord.h"
#include "platform/core/jsonstreamreader.h"
#include "platform/core/jsonstreamwriter.h"

#include <QHash>
#include <QString>

namespace lv {

// The timeline history as its record file keeps it: one JSON object from record
// id to ExportRecord, read and written record by record.
struct ExportRecordSnapshot {
    QHash<QString, ExportRecord> records;

    // Decodes exactly as ExportRecord::fromJson does, without a tree per record;
    // a record in the earlier one-variant layout goes through ExportRecord itself.
    // Records are decoded on a few threads at once; the first error in the
    // document's order is the one thrown.
    static ExportRecordSnapshot fromJsonStream(json::StreamValue& value);
    void toJsonStream(json::StreamWriter& writer) const;

    friend bool operator==(const ExportRecordSnapshot&, const ExportRecordSnapshot&) = default;
};

// One variant record as ExportVariantRecord::fromJson decodes it, without a tree.
ExportVariantRecord decodeStreamedVariantRecord(json::StreamValue& value);

} // namespace lv
