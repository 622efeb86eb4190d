#pragma once

#include <QtGlobal>

namespace lv {

enum class AssetMediaType : int { unknown = 0, image = 1, video = 2, audio = 3 };

// Bits of Asset::mediaSubtypes.
namespace AssetMediaSubtype {
inline constexpr quint32 photoPanorama = 1;
inline constexpr quint32 photoHDR = 2;
inline constexpr quint32 photoScreenshot = 4;
inline constexpr quint32 photoLive = 8;
} // namespace AssetMediaSubtype

// Where an asset came from: the user's own library or a shared album.
enum class AssetSourceType : int { user = 1, sharedAlbum = 2 };

} // namespace lv
