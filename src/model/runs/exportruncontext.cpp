/*
 * Writes the description of an export run as a JSON object and reads it back. Both directions use
 * the same keys, so a key changed in one must be changed in the other. Only the reason may be
 * absent on reading.
 */
#include "model/runs/exportruncontext.h"

#include "platform/core/json.h"

namespace lv {

QJsonValue ExportRunContext::toJson() const
{
    QJsonObject object;
    json::put(object, QStringLiteral("runId"), runId);
    json::put(object, QStringLiteral("source"), source);
    json::put(object, QStringLiteral("visibility"), visibility);
    json::putOptional(object, QStringLiteral("reason"), reason);
    json::put(object, QStringLiteral("scope"), scope);
    json::put(object, QStringLiteral("selection"), selection);
    // The wrapper picks the date's number format, and the reader unwraps the same type.
    json::put(object, QStringLiteral("startedAt"), json::ReferenceDate{startedAt});
    return object;
}

ExportRunContext ExportRunContext::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    ExportRunContext context;
    context.runId = json::required<QUuid>(object, u"runId");
    context.source = json::required<ExportRunSource>(object, u"source");
    context.visibility = json::required<ExportRunVisibility>(object, u"visibility");
    context.reason = json::optional<AutoSyncReason>(object, u"reason");
    context.scope = json::required<ExportRunScope>(object, u"scope");
    context.selection = json::required<ExportVersionSelection>(object, u"selection");
    context.startedAt = json::required<json::ReferenceDate>(object, u"startedAt").date;
    return context;
}

} // namespace lv
