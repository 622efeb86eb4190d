/*
 * Converts the summary of an ended run to a JSON object and back, with one key per field. toJson
 * and fromJson have to agree on each key and its type, so a field added to one belongs in the
 * other too.
 */
#include "model/runs/exportrunsummary.h"

#include "platform/core/json.h"

namespace lv {

QJsonValue ExportRunSummary::toJson() const
{
    QJsonObject object;
    json::put(object, QStringLiteral("context"), context);
    // The wrapper fixes the written form of the date; fromJson reads the key through the same
    // wrapper, then takes the plain Date out of it.
    json::put(object, QStringLiteral("endedAt"), json::ReferenceDate{endedAt});
    json::put(object, QStringLiteral("enqueuedCount"), enqueuedCount);
    json::put(object, QStringLiteral("completedCount"), completedCount);
    json::put(object, QStringLiteral("failedCount"), failedCount);
    json::put(object, QStringLiteral("skippedCount"), skippedCount);
    // cancelReason and stoppedBy are the two fields that may be unset, hence putOptional here and
    // json::optional on the way back.
    json::putOptional(object, QStringLiteral("cancelReason"), cancelReason);
    json::put(object, QStringLiteral("result"), result);
    json::put(object, QStringLiteral("failures"), failures);
    json::putOptional(object, QStringLiteral("stoppedBy"), stoppedBy);
    return object;
}

ExportRunSummary ExportRunSummary::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    ExportRunSummary summary;
    summary.context = json::required<ExportRunContext>(object, u"context");
    summary.endedAt = json::required<json::ReferenceDate>(object, u"endedAt").date;
    summary.enqueuedCount = json::required<qint64>(object, u"enqueuedCount");
    summary.completedCount = json::required<qint64>(object, u"completedCount");
    summary.failedCount = json::required<qint64>(object, u"failedCount");
    summary.skippedCount = json::required<qint64>(object, u"skippedCount");
    summary.cancelReason = json::optional<ExportCancelReason>(object, u"cancelReason");
    summary.result = json::required<ExportRunResult>(object, u"result");
    summary.failures = json::required<QList<ExportRunFailureDetail>>(object, u"failures");
    summary.stoppedBy = json::optional<AutoSyncFailureCategory>(object, u"stoppedBy");
    return summary;
}

} // namespace lv
