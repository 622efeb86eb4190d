/*
 * Represents a change to the timeline records, either storing a whole record or deleting one by
 * id. The two factories build consistent values, and the JSON functions carry them to and from the
 * log's form. As with the records, the tree and stream writers must agree.
 */
#include "model/records/exportrecordmutation.h"

#include "model/coding/rawvaluenames.h"
#include "platform/core/json.h"
#include "platform/core/jsonstreamwriter.h"

namespace lv {

namespace {
// The stored text for remove is "delete", so the enum's name and the log's word differ.
constexpr RawValueNames<ExportRecordMutation::Operation, 2> kOperations({
    QLatin1String("upsert"),
    QLatin1String("delete"),
});
} // namespace

ExportRecordMutation ExportRecordMutation::upsert(const ExportRecord& record)
{
    // The id is copied out of the record, so both forms of mutation can be matched by the same
    // field.
    return {Operation::upsert, record.id, record};
}

ExportRecordMutation ExportRecordMutation::remove(const QString& id)
{
    return {Operation::remove, id, std::nullopt};
}

QJsonValue ExportRecordMutation::toJson() const
{
    QJsonObject object;
    json::put(object, QStringLiteral("op"), op);
    json::put(object, QStringLiteral("id"), id);
    json::putOptional(object, QStringLiteral("record"), record);
    return object;
}

void ExportRecordMutation::toJsonStream(json::StreamWriter& writer) const
{
    // Keys go out in sorted order: id, op, record.
    writer.beginObject();
    writer.member(u"id", id);
    writer.member(u"op", op);
    if (record)
        writer.member(u"record", *record);
    writer.endObject();
}

ExportRecordMutation ExportRecordMutation::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    // The record may be absent whatever the op is, so test it before use.
    return {json::required<Operation>(object, u"op"), json::required<QString>(object, u"id"),
        json::optional<ExportRecord>(object, u"record")};
}

QString toRawValue(ExportRecordMutation::Operation operation)
{
    return kOperations.name(operation);
}

std::optional<ExportRecordMutation::Operation> fromRawValue(
    std::type_identity<ExportRecordMutation::Operation>, QStringView raw)
{
    return kOperations.value(raw);
}

} // namespace lv
