#pragma once

#include <QJsonValue>
#include <QSet>
#include <QString>

namespace lv {

// Work pending in one Auto Export scope since the last automatic run.
struct ScopeDirtyState {
    QSet<QString> pendingAssetIds;
    bool pendingFullReconciliation = false;
    bool pendingPlacementReconciliation = false;

    static ScopeDirtyState empty() { return {}; }
    bool isEmpty() const;

    // Every key is written and required.
    QJsonValue toJson() const;
    static ScopeDirtyState fromJson(const QJsonValue& value);

    friend bool operator==(const ScopeDirtyState&, const ScopeDirtyState&) = default;
};

} // namespace lv
