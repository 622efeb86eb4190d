#pragma once

#include "model/records/exportplacement.h"
#include "platform/core/jsonstreamreader.h"
#include "platform/core/jsonstreamwriter.h"
#include "records/collectionrecordbody.h"

#include <QHash>
#include <QString>

namespace lv {

// The collection history as its record file keeps it, read and written part by part.
struct CollectionSnapshot {
    using Placements = QHash<QString, ExportPlacement>;
    // Placement id, then asset local identifier.
    using RecordBodies = QHash<QString, QHash<QString, CollectionRecordBody>>;

    qint64 version = 1;
    Placements placements;
    RecordBodies records;

    static CollectionSnapshot fromJsonStream(json::StreamValue& value);
    void toJsonStream(json::StreamWriter& writer) const;

    friend bool operator==(const CollectionSnapshot&, const CollectionSnapshot&) = default;
};

} // namespace lv
