#pragma once

#include "model/records/exportvariant.h"
#include "model/records/exportvariantrecord.h"

#include <QMap>
#include <QJsonValue>
#include <QString>

namespace lv::json {
class StreamWriter;
} // namespace lv::json

namespace lv {

// Timeline history of one asset; also reads the earlier one-variant flat layout.
struct ExportRecord {
    QString id;
    int year = 0;
    int month = 0;
    QString relPath;
    QMap<ExportVariant, ExportVariantRecord> variants;

    QJsonValue toJson() const;
    // The bytes of toJson's encoding, without a tree.
    void toJsonStream(json::StreamWriter& writer) const;
    static ExportRecord fromJson(const QJsonValue& value);

    friend bool operator==(const ExportRecord&, const ExportRecord&) = default;
};

} // namespace lv
