/*
 * Writes one failed variant of an export as a JSON object and reads it back with the same keys.
 * The placement has to be told which date format to use, so it is handled apart from the other
 * fields.
 */
#include "model/runs/exportrunfailuredetail.h"

#include "platform/core/json.h"

namespace lv {

QJsonValue ExportRunFailureDetail::toJson() const
{
    QJsonObject object;
    json::put(object, QStringLiteral("assetId"), assetId);
    // Must use the same date coding as fromJson, or the placement's dates would be misread.
    object.insert(QStringLiteral("placement"), placement.toJson(DateCoding::referenceDate));
    json::put(object, QStringLiteral("variant"), variant);
    json::put(object, QStringLiteral("category"), category);
    json::put(object, QStringLiteral("errorSignature"), errorSignature);
    json::put(object, QStringLiteral("localizedDescription"), localizedDescription);
    json::put(object, QStringLiteral("failedAt"), json::ReferenceDate{failedAt});
    return object;
}

ExportRunFailureDetail ExportRunFailureDetail::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    ExportRunFailureDetail detail;
    detail.assetId = json::required<QString>(object, u"assetId");
    // The placement is decoded directly rather than through json::required, so its key has to be
    // added to the error here.
    try {
        detail.placement
            = ExportPlacement::fromJson(object.value(QLatin1String("placement")), DateCoding::referenceDate);
    } catch (const json::DecodingError& error) {
        throw json::detail::atKey(u"placement", error);
    }
    detail.variant = json::required<ExportVariant>(object, u"variant");
    detail.category = json::required<AutoSyncFailureCategory>(object, u"category");
    detail.errorSignature = json::required<QString>(object, u"errorSignature");
    detail.localizedDescription = json::required<QString>(object, u"localizedDescription");
    detail.failedAt = json::required<json::ReferenceDate>(object, u"failedAt").date;
    return detail;
}

} // namespace lv
