/*
 * Builds the scope key of a failed asset version and its text form. The two album kinds carry the
 * placement id; timeline and favorites leave it empty, so two keys of such a kind compare equal.
 */
#include "model/autoexport/autosyncretryscopekey.h"

namespace lv {

AutoSyncRetryScopeKey AutoSyncRetryScopeKey::album(const QString& placementId)
{
    return {Kind::album, placementId};
}

AutoSyncRetryScopeKey AutoSyncRetryScopeKey::sharedAlbum(const QString& placementId)
{
    return {Kind::sharedAlbum, placementId};
}

AutoSyncRetryScopeKey AutoSyncRetryScopeKey::timeline()
{
    return {Kind::timeline, {}};
}

AutoSyncRetryScopeKey AutoSyncRetryScopeKey::favorites()
{
    return {Kind::favorites, {}};
}

AutoSyncRetryScopeKey AutoSyncRetryScopeKey::forPlacement(const ExportPlacement& placement)
{
    switch (placement.kind) {
    case ExportPlacement::Kind::timeline:
        return timeline();
    case ExportPlacement::Kind::favorites:
        return favorites();
    case ExportPlacement::Kind::album:
        return album(placement.id);
    case ExportPlacement::Kind::sharedAlbum:
        return sharedAlbum(placement.id);
    }
    // Reached only by a placement kind that no case names, which is then filed under the timeline.
    return timeline();
}

QString AutoSyncRetryScopeKey::text() const
{
    switch (kind) {
    case Kind::album:
        // The prefix keeps an album and a shared album with the same id apart: id 7 gives
        // "album:7" here and "shared-album:7" below.
        return QStringLiteral("album:") + placementId;
    case Kind::sharedAlbum:
        return QStringLiteral("shared-album:") + placementId;
    case Kind::timeline:
        return QStringLiteral("timeline");
    case Kind::favorites:
        return QStringLiteral("favorites");
    }
    return {};
}

} // namespace lv
