#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace lv {

// Which assets a library fetch covers. Only the payload of its kind is set.
struct PhotoFetchScope {
    enum class Kind { timeline, favorites, album, sharedAlbum };

    Kind kind = Kind::favorites;
    int year = 0;
    std::optional<int> month;
    QString collectionId;

    // A whole year when month is absent.
    static PhotoFetchScope timeline(int year, std::optional<int> month = std::nullopt);
    static PhotoFetchScope favorites();
    static PhotoFetchScope album(const QString& collectionId);
    static PhotoFetchScope sharedAlbum(const QString& collectionId);

    friend bool operator==(const PhotoFetchScope&, const PhotoFetchScope&) = default;
};

size_t qHash(const PhotoFetchScope& scope, size_t seed = 0);

} // namespace lv
