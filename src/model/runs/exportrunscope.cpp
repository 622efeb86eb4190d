/*
 * Builds, compares and stores the scope of an export run as a kind plus, for some kinds, a payload
 * of asset ids or an auto-export selection. The named constructors fill only the field their kind
 * uses, and carriesAssetIds tells writing, reading and comparing when that field is the set of
 * ids. In JSON a scope is an object whose single known key names the kind and whose value holds
 * the payload. One table, kKinds, serves those keys and the raw-value functions.
 */
#include "model/runs/exportrunscope.h"

#include "model/coding/rawvaluenames.h"
#include "platform/core/json.h"

namespace lv {

namespace {

using Kind = ExportRunScope::Kind;

// These names are also the JSON keys, so changing one makes scopes stored under the old name
// unreadable.
constexpr RawValueNames<Kind, 9> kKinds({
    QLatin1String("timelineFullLibrary"),
    QLatin1String("timelineAssets"),
    QLatin1String("favoritesFull"),
    QLatin1String("favoritesAssets"),
    QLatin1String("allAlbumsFull"),
    QLatin1String("allAlbumsAssets"),
    QLatin1String("allSharedAlbumsFull"),
    QLatin1String("allSharedAlbumsAssets"),
    QLatin1String("autoExport"),
});

ExportRunScope withAssets(Kind kind, QSet<QString> assetIds)
{
    ExportRunScope scope;
    scope.kind = kind;
    scope.assetIds = std::move(assetIds);
    return scope;
}

ExportRunScope withoutPayload(Kind kind)
{
    ExportRunScope scope;
    scope.kind = kind;
    return scope;
}

// Keys that name no case are ignored; exactly one must remain.
QJsonObject caseKeysOnly(const QJsonObject& object)
{
    // An object with "favoritesFull" and "extra" keeps just the first key; two known keys, or
    // none, throw.
    QJsonObject cases;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (kKinds.value(it.key()))
            cases.insert(it.key(), it.value());
    }
    if (cases.size() != 1)
        throw json::DecodingError(QStringLiteral("Invalid number of keys found, expected one."));
    return cases;
}

} // namespace

ExportRunScope ExportRunScope::timelineFullLibrary()
{
    return withoutPayload(Kind::timelineFullLibrary);
}

ExportRunScope ExportRunScope::timelineAssets(QSet<QString> assetIds)
{
    return withAssets(Kind::timelineAssets, std::move(assetIds));
}

ExportRunScope ExportRunScope::favoritesFull()
{
    return withoutPayload(Kind::favoritesFull);
}

ExportRunScope ExportRunScope::favoritesAssets(QSet<QString> assetIds)
{
    return withAssets(Kind::favoritesAssets, std::move(assetIds));
}

ExportRunScope ExportRunScope::allAlbumsFull()
{
    return withoutPayload(Kind::allAlbumsFull);
}

ExportRunScope ExportRunScope::allAlbumsAssets(QSet<QString> assetIds)
{
    return withAssets(Kind::allAlbumsAssets, std::move(assetIds));
}

ExportRunScope ExportRunScope::allSharedAlbumsFull()
{
    return withoutPayload(Kind::allSharedAlbumsFull);
}

ExportRunScope ExportRunScope::allSharedAlbumsAssets(QSet<QString> assetIds)
{
    return withAssets(Kind::allSharedAlbumsAssets, std::move(assetIds));
}

ExportRunScope ExportRunScope::autoExport(AutoExportScopeSelection selection)
{
    // The selection is the payload here, and assetIds stays empty.
    ExportRunScope scope = withoutPayload(Kind::autoExport);
    scope.autoExportSelection = selection;
    return scope;
}

bool ExportRunScope::carriesAssetIds() const
{
    // A new kind with asset ids has to be added here, or its ids would be left out of JSON and
    // comparison.
    switch (kind) {
    case Kind::timelineAssets:
    case Kind::favoritesAssets:
    case Kind::allAlbumsAssets:
    case Kind::allSharedAlbumsAssets:
        return true;
    default:
        return false;
    }
}

QJsonValue ExportRunScope::toJson() const
{
    const QString name = kKinds.name(kind);
    if (carriesAssetIds())
        return json::caseObject(name, json::toJson(assetIds));
    if (kind == Kind::autoExport)
        return json::caseObject(name, autoExportSelection.toJson());
    return json::caseObject(name);
}

ExportRunScope ExportRunScope::fromJson(const QJsonValue& value)
{
    const json::Case found = json::readCase(caseKeysOnly(json::asObject(value)));
    // The lookup cannot come back empty, because caseKeysOnly kept only names that kKinds knows.
    ExportRunScope scope = withoutPayload(*kKinds.value(found.name));
    // Kinds without a payload skip both branches.
    try {
        if (scope.carriesAssetIds())
            scope.assetIds = json::fromJson<QSet<QString>>(json::requiredPayload(found));
        else if (scope.kind == Kind::autoExport)
            scope.autoExportSelection = AutoExportScopeSelection::fromJson(json::requiredPayload(found));
    } catch (const json::DecodingError& error) {
        // Adds the kind's key to an error raised inside its payload.
        throw json::detail::atKey(found.name, error);
    }
    return scope;
}

bool operator==(const ExportRunScope& a, const ExportRunScope& b)
{
    // Only the payload that the kind uses is compared; leftovers in the other fields do not count.
    if (a.kind != b.kind)
        return false;
    if (a.carriesAssetIds())
        return a.assetIds == b.assetIds;
    if (a.kind == ExportRunScope::Kind::autoExport)
        return a.autoExportSelection == b.autoExportSelection;
    return true;
}

QString toRawValue(ExportRunScope::Kind kind)
{
    return kKinds.name(kind);
}

std::optional<ExportRunScope::Kind> fromRawValue(std::type_identity<ExportRunScope::Kind>, QStringView raw)
{
    return kKinds.value(raw);
}

} // namespace lv
