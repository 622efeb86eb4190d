#pragma once

#include "model/records/exportstatus.h"
#include "model/records/exportvariantreason.h"
#include "platform/core/date.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace lv::json {
class StreamWriter;
} // namespace lv::json

namespace lv {

// State of one variant of one asset in one placement; dates as ISO 8601 text.
struct ExportVariantRecord {
    std::optional<QString> filename;
    ExportStatus status = ExportStatus::pending;
    std::optional<Date> exportDate;
    std::optional<QString> lastError;
    std::optional<QString> subfolder;
    std::optional<ExportVariantReason> reason;

    // Failed because a commit did not finish: its file may lie in place under `filename`.
    bool wasInterrupted() const
    {
        return status == ExportStatus::failed && reason == ExportVariantReason::interrupted();
    }

    QJsonValue toJson() const;
    // The bytes of toJson's encoding, without a tree.
    void toJsonStream(json::StreamWriter& writer) const;
    static ExportVariantRecord fromJson(const QJsonValue& value);

    friend bool operator==(const ExportVariantRecord&, const ExportVariantRecord&) = default;
};

} // namespace lv
