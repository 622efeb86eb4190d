#pragma once

#include "model/autoexport/autosyncfailurecategory.h"
#include "model/records/exportplacement.h"
#include "model/records/exportvariant.h"
#include "platform/core/date.h"

#include <QJsonValue>
#include <QString>

namespace lv {

// One failed variant of a run; dates as seconds since the reference date.
struct ExportRunFailureDetail {
    QString assetId;
    ExportPlacement placement;
    ExportVariant variant = ExportVariant::original;
    AutoSyncFailureCategory category = AutoSyncFailureCategory::unknown;
    QString errorSignature;
    QString localizedDescription;
    Date failedAt;

    QJsonValue toJson() const;
    static ExportRunFailureDetail fromJson(const QJsonValue& value);

    friend bool operator==(const ExportRunFailureDetail&, const ExportRunFailureDetail&) = default;
};

} // namespace lv
