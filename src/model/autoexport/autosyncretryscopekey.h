#pragma once

#include "model/records/exportplacement.h"

#include <QHashFunctions>
#include <QString>

namespace lv {

// Where a failed asset version belongs; its text form keys the retry state.
struct AutoSyncRetryScopeKey {
    enum class Kind { album, sharedAlbum, timeline, favorites };

    Kind kind = Kind::timeline;
    // Set for the two album kinds only.
    QString placementId;

    static AutoSyncRetryScopeKey album(const QString& placementId);
    static AutoSyncRetryScopeKey sharedAlbum(const QString& placementId);
    static AutoSyncRetryScopeKey timeline();
    static AutoSyncRetryScopeKey favorites();
    static AutoSyncRetryScopeKey forPlacement(const ExportPlacement& placement);

    // "timeline", "favorites", "album:<placement id>" or "shared-album:<placement id>".
    QString text() const;

    friend bool operator==(const AutoSyncRetryScopeKey&, const AutoSyncRetryScopeKey&) = default;
};

inline size_t qHash(const AutoSyncRetryScopeKey& key, size_t seed = 0)
{
    return qHashMulti(seed, static_cast<int>(key.kind), key.placementId);
}

} // namespace lv
