/*
 * Keeps pending work by scope name in a hash where a missing key reads as an empty state, and
 * converts it to JSON and back.
 */
#include "model/autoexport/autosyncdirtystate.h"

#include "platform/core/json.h"

#include <algorithm>

namespace lv {

namespace {
const QString kScopes = QStringLiteral("scopes");
const QString kLastUpdatedAt = QStringLiteral("lastUpdatedAt");
} // namespace

ScopeDirtyState AutoSyncDirtyState::state(AutoExportLibraryScope scope) const
{
    return scopes.value(toRawValue(scope));
}

void AutoSyncDirtyState::setState(const ScopeDirtyState& state, AutoExportLibraryScope scope)
{
    // Storing an empty state would break the rule that the hash holds only pending scopes.
    // lastUpdatedAt is not touched.
    if (state.isEmpty())
        scopes.remove(toRawValue(scope));
    else
        scopes.insert(toRawValue(scope), state);
}

bool AutoSyncDirtyState::isClean() const
{
    // Looks at the values, not the size, so an entry decoded as empty still counts as clean, and
    // so does an empty hash.
    return std::ranges::all_of(scopes, &ScopeDirtyState::isEmpty);
}

QJsonValue AutoSyncDirtyState::toJson() const
{
    QJsonObject object;
    json::put(object, kScopes, scopes);
    json::put(object, kLastUpdatedAt, json::ReferenceDate{lastUpdatedAt});
    return object;
}

AutoSyncDirtyState AutoSyncDirtyState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    return {json::required<QHash<QString, ScopeDirtyState>>(object, kScopes),
            json::required<json::ReferenceDate>(object, kLastUpdatedAt).date};
}

} // namespace lv
