#pragma once

#include "model/exportrecord.h"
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
    // encodedSize, the document's length, sizes the table up front.
    static ExportRecordSnapshot fromJsonStream(json::StreamValue& value, qsizetype encodedSize = 0);
    void toJsonStream(json::StreamWriter& writer) const;

    friend bool operator==(const ExportRecordSnapshot&, const ExportRecordSnapshot&) = default;
};

// One variant record as ExportVariantRecord::fromJson decodes it, without a tree.
ExportVariantRecord decodeStreamedVariantRecord(json::StreamValue& value);

} // namespace lv
