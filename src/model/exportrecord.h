#pragma once

#include "model/exportvariant.h"
#include "model/exportvariantrecord.h"

#include <QMap>
#include <QJsonValue>
#include <QString>

namespace lv {

// Timeline history of one asset; also reads the earlier one-variant flat layout.
struct ExportRecord {
    QString id;
    int year = 0;
    int month = 0;
    QString relPath;
    QMap<ExportVariant, ExportVariantRecord> variants;

    QJsonValue toJson() const;
    static ExportRecord fromJson(const QJsonValue& value);

    friend bool operator==(const ExportRecord&, const ExportRecord&) = default;
};

} // namespace lv
