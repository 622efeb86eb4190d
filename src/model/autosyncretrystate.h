#pragma once

#include "model/autosyncretryscopekey.h"
#include "model/exportvariant.h"
#include "model/retryentry.h"

#include <QHash>
#include <QJsonValue>
#include <QString>

namespace lv {

// Retry entries of one destination: scope-key text, then asset local identifier,
// then variant raw value.
struct AutoSyncRetryState {
    using VariantEntries = QHash<QString, RetryEntry>;
    using AssetEntries = QHash<QString, VariantEntries>;

    QHash<QString, AssetEntries> entriesByPlacement;

    static AutoSyncRetryState empty() { return {}; }

    // Drops map levels that become empty.
    void removeEntry(const AutoSyncRetryScopeKey& scope, const QString& assetId, ExportVariant variant);
    // This state with every entry of incoming folded in; used when a state read
    // from disk meets the one kept in memory meanwhile.
    AutoSyncRetryState merging(const AutoSyncRetryState& incoming) const;

    QJsonValue toJson() const;
    static AutoSyncRetryState fromJson(const QJsonValue& value);

    friend bool operator==(const AutoSyncRetryState&, const AutoSyncRetryState&) = default;
};

} // namespace lv
