/*
 * Describes what a run covers as a tagged value: kind selects the case, and each named factory
 * takes just the payload its case needs. The value converts to and from JSON as a whole, while
 * toRawValue and fromRawValue handle the kind alone as text.
 */
#pragma once

#include "model/autoexport/autoexportscopeselection.h"

#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

// What a run covers. The asset cases carry assetIds, autoExport carries
// autoExportSelection; the payload of other cases is ignored by equality and JSON.
struct ExportRunScope {
    enum class Kind {
        timelineFullLibrary,
        timelineAssets,
        favoritesFull,
        favoritesAssets,
        allAlbumsFull,
        allAlbumsAssets,
        allSharedAlbumsFull,
        allSharedAlbumsAssets,
        autoExport,
    };

    Kind kind = Kind::timelineFullLibrary;
    QSet<QString> assetIds;
    AutoExportScopeSelection autoExportSelection;

    static ExportRunScope timelineFullLibrary();
    static ExportRunScope timelineAssets(QSet<QString> assetIds);
    static ExportRunScope favoritesFull();
    static ExportRunScope favoritesAssets(QSet<QString> assetIds);
    static ExportRunScope allAlbumsFull();
    static ExportRunScope allAlbumsAssets(QSet<QString> assetIds);
    static ExportRunScope allSharedAlbumsFull();
    static ExportRunScope allSharedAlbumsAssets(QSet<QString> assetIds);
    static ExportRunScope autoExport(AutoExportScopeSelection selection);

    bool carriesAssetIds() const;

    QJsonValue toJson() const;
    static ExportRunScope fromJson(const QJsonValue& value);

    // Not defaulted, because a memberwise comparison would also compare payload fields that the
    // kind does not use.
    friend bool operator==(const ExportRunScope& a, const ExportRunScope& b);
};

QString toRawValue(ExportRunScope::Kind kind);
// The type_identity argument carries no data; it selects the overload, which a return type alone
// cannot do in C++.
std::optional<ExportRunScope::Kind> fromRawValue(std::type_identity<ExportRunScope::Kind>, QStringView raw);

} // namespace lv
