#pragma once

#include "model/autoexport/autoexportlibraryscope.h"
#include "model/autoexport/scopedirtystate.h"
#include "platform/core/date.h"

#include <QHash>
#include <QJsonValue>
#include <QString>

namespace lv {

// Pending Auto Export work of one destination, by scope raw value. Never holds an empty scope state.
struct AutoSyncDirtyState {
    QHash<QString, ScopeDirtyState> scopes;
    Date lastUpdatedAt = distantPast();

    static AutoSyncDirtyState empty() { return {}; }
    // The earliest representable point in time: year 1, January 1, 00:00 UTC.
    static Date distantPast() { return Date(-63114076800.0); }

    ScopeDirtyState state(AutoExportLibraryScope scope) const;
    // An empty state removes the scope's key.
    void setState(const ScopeDirtyState& state, AutoExportLibraryScope scope);
    bool isClean() const;

    // Both keys written and required; the date as seconds since the reference date.
    QJsonValue toJson() const;
    static AutoSyncDirtyState fromJson(const QJsonValue& value);

    friend bool operator==(const AutoSyncDirtyState&, const AutoSyncDirtyState&) = default;
};

} // namespace lv
