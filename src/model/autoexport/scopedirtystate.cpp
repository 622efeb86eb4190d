/*
 * Tells whether a scope has pending work and converts that work to and from JSON. Both directions
 * share the key constants, so what toJson writes is what fromJson looks up.
 */
#include "model/autoexport/scopedirtystate.h"

#include "platform/core/json.h"

namespace lv {

namespace {
const QString kPendingAssetIds = QStringLiteral("pendingAssetIds");
const QString kPendingFullReconciliation = QStringLiteral("pendingFullReconciliation");
const QString kPendingPlacementReconciliation = QStringLiteral("pendingPlacementReconciliation");
} // namespace

bool ScopeDirtyState::isEmpty() const
{
    // Either flag alone makes the state count as pending, even with no asset ids.
    return pendingAssetIds.isEmpty() && !pendingFullReconciliation && !pendingPlacementReconciliation;
}

QJsonValue ScopeDirtyState::toJson() const
{
    QJsonObject object;
    json::put(object, kPendingAssetIds, pendingAssetIds);
    json::put(object, kPendingFullReconciliation, pendingFullReconciliation);
    json::put(object, kPendingPlacementReconciliation, pendingPlacementReconciliation);
    return object;
}

ScopeDirtyState ScopeDirtyState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    // Filled by position: the two flags have the same type, so swapping them would still compile
    // and exchange their meaning.
    return {json::required<QSet<QString>>(object, kPendingAssetIds),
            json::required<bool>(object, kPendingFullReconciliation),
            json::required<bool>(object, kPendingPlacementReconciliation)};
}

} // namespace lv
