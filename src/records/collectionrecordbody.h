#pragma once

#include "model/records/exportvariant.h"
#include "model/records/exportvariantrecord.h"
#include "platform/core/jsonstreamreader.h"

#include <QJsonValue>
#include <QMap>
#include <QString>

namespace lv {

// An asset's variant records in one placement, keyed by the stored text so that
// a key naming no known variant survives a load and a checkpoint.
struct CollectionRecordBody {
    QMap<QString, ExportVariantRecord> variants;

    // The entries keyed by a known variant.
    QMap<ExportVariant, ExportVariantRecord> variantRecords() const;
    bool hasDoneVariant() const;

    static CollectionRecordBody fromVariantRecords(const QMap<ExportVariant, ExportVariantRecord>& records);

    QJsonValue toJson() const;
    // The bytes of toJson's encoding, without a tree.
    void toJsonStream(json::StreamWriter& writer) const;
    static CollectionRecordBody fromJson(const QJsonValue& value);
    static CollectionRecordBody fromJsonStream(json::StreamValue& value);

    friend bool operator==(const CollectionRecordBody&, const CollectionRecordBody&) = default;
};

} // namespace lv
