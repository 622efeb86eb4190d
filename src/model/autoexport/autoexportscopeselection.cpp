/*
 * Turns the four scope flags into a list of scopes, and into JSON and back. Writing and reading
 * share the key constants below, so both sides stay in step.
 */
#include "model/autoexport/autoexportscopeselection.h"

#include "platform/core/json.h"

namespace lv {

namespace {
const QString kTimeline = QStringLiteral("timeline");
const QString kFavorites = QStringLiteral("favorites");
const QString kAlbums = QStringLiteral("albums");
const QString kSharedAlbums = QStringLiteral("sharedAlbums");
} // namespace

QList<AutoExportLibraryScope> AutoExportScopeSelection::enabledScopes() const
{
    QList<AutoExportLibraryScope> scopes;
    // The array fixes the order of the result: favorites and sharedAlbums set give {favorites,
    // sharedAlbums}, and no flag set gives an empty list.
    const std::pair<bool, AutoExportLibraryScope> flags[] = {
        {timeline, AutoExportLibraryScope::timeline},
        {favorites, AutoExportLibraryScope::favorites},
        {albums, AutoExportLibraryScope::albums},
        {sharedAlbums, AutoExportLibraryScope::sharedAlbums},
    };
    for (const auto& [enabled, scope] : flags) {
        if (enabled)
            scopes.append(scope);
    }
    return scopes;
}

bool AutoExportScopeSelection::isEmpty() const
{
    return !timeline && !favorites && !albums && !sharedAlbums;
}

QJsonValue AutoExportScopeSelection::toJson() const
{
    QJsonObject object;
    json::put(object, kTimeline, timeline);
    json::put(object, kFavorites, favorites);
    json::put(object, kAlbums, albums);
    json::put(object, kSharedAlbums, sharedAlbums);
    return object;
}

AutoExportScopeSelection AutoExportScopeSelection::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    const auto flag = [&object](const QString& key) { return json::optional<bool>(object, key).value_or(false); };
    // Positional initialisation: the order must match the field declarations, since two bools
    // swapped by mistake would still compile.
    return {flag(kTimeline), flag(kFavorites), flag(kAlbums), flag(kSharedAlbums)};
}

} // namespace lv
