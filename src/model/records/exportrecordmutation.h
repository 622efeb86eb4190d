#pragma once

#include "model/records/exportrecord.h"

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv::json {
class StreamWriter;
} // namespace lv::json

namespace lv {

// One line of the timeline store's log.
struct ExportRecordMutation {
    enum class Operation { upsert, remove };

    Operation op = Operation::upsert;
    QString id;
    std::optional<ExportRecord> record;

    static ExportRecordMutation upsert(const ExportRecord& record);
    static ExportRecordMutation remove(const QString& id);

    QJsonValue toJson() const;
    // The bytes of toJson's encoding, without a tree: one log line per mutation.
    void toJsonStream(json::StreamWriter& writer) const;
    static ExportRecordMutation fromJson(const QJsonValue& value);

    friend bool operator==(const ExportRecordMutation&, const ExportRecordMutation&) = default;
};

QString toRawValue(ExportRecordMutation::Operation operation);
std::optional<ExportRecordMutation::Operation> fromRawValue(
    std::type_identity<ExportRecordMutation::Operation>, QStringView raw);

} // namespace lv
