/*
 * Converts the state of one exported variant to and from JSON. Absent optional fields are left
 * out, except for the reason, whose key is written in every case. Reading uses that key to decide
 * whether a reason must be worked out from the error text.
 */
#include "model/records/exportvariantrecord.h"

#include "platform/core/json.h"
#include "platform/core/jsonstreamwriter.h"

namespace lv {

QJsonValue ExportVariantRecord::toJson() const
{
    QJsonObject object;
    json::putOptional(object, QStringLiteral("filename"), filename);
    json::put(object, QStringLiteral("status"), status);
    json::putOptional(object, QStringLiteral("exportDate"), exportDate);
    json::putOptional(object, QStringLiteral("lastError"), lastError);
    json::putOptional(object, QStringLiteral("subfolder"), subfolder);
    // Always written, so that a missing key marks a record from before reasons were stored.
    json::put(object, QStringLiteral("reason"), reason);
    return object;
}

void ExportVariantRecord::toJsonStream(json::StreamWriter& writer) const
{
    // Keys are written in sorted order to match the tree's encoding, so a new field needs its
    // sorted place here.
    writer.beginObject();
    if (exportDate)
        writer.member(u"exportDate", *exportDate);
    if (filename)
        writer.member(u"filename", *filename);
    if (lastError)
        writer.member(u"lastError", *lastError);
    // Written without a check for presence, as in toJson.
    writer.member(u"reason", reason);
    writer.member(u"status", status);
    if (subfolder)
        writer.member(u"subfolder", *subfolder);
    writer.endObject();
}

ExportVariantRecord ExportVariantRecord::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    ExportVariantRecord record;
    record.filename = json::optional<QString>(object, u"filename");
    record.status = json::required<ExportStatus>(object, u"status");
    record.exportDate = json::optional<Date>(object, u"exportDate");
    record.lastError = json::optional<QString>(object, u"lastError");
    record.subfolder = json::optional<QString>(object, u"subfolder");
    // A present key settles the matter, even without a reason in it. Without the key, a failed
    // record whose lastError is "Interrupted before completion" gets the interrupted reason, and
    // wasInterrupted then holds.
    if (object.contains(QLatin1String("reason")))
        record.reason = json::optional<ExportVariantReason>(object, u"reason");
    else if (record.status == ExportStatus::failed)
        record.reason = ExportVariantReason::fromLegacyLabel(record.lastError);
    return record;
}

} // namespace lv
