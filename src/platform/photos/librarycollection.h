#pragma once

#include <QString>

#include <optional>

namespace lv {

enum class AssetCollectionType : int { album = 1, smartAlbum = 2 };

namespace AssetCollectionSubtype {
inline constexpr int albumRegular = 2;
inline constexpr int albumSyncedAlbum = 5;
inline constexpr int albumImported = 6;
inline constexpr int albumCloudShared = 101;
inline constexpr int smartAlbumFavorites = 203;
// Matches every subtype in a fetch.
inline constexpr int any = 0x7fffffff;
} // namespace AssetCollectionSubtype

// A collection of the library: an asset collection (album, shared album, smart
// album) or a collection list (a folder, which holds other collections).
struct LibraryCollection {
    enum class Kind : int { album = 1, folder = 2, sharedAlbum = 3, smartAlbum = 4 };

    QString localIdentifier;
    Kind kind = Kind::album;
    int subtype = AssetCollectionSubtype::albumRegular;
    std::optional<QString> localizedTitle;

    bool isCollectionList() const { return kind == Kind::folder; }
    // Only meaningful for asset collections.
    AssetCollectionType assetCollectionType() const
    {
        return kind == Kind::smartAlbum ? AssetCollectionType::smartAlbum : AssetCollectionType::album;
    }

    friend bool operator==(const LibraryCollection&, const LibraryCollection&) = default;
};

} // namespace lv
