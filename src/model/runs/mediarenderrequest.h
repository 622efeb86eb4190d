#pragma once

#include <QString>

namespace lv {

// The containers a video is rendered into, named as the media layer's muxers know them.
inline constexpr auto kMediaFileTypeMPEG4 = "mp4";
inline constexpr auto kMediaFileTypeM4V = "ipod";
inline constexpr auto kMediaFileTypeQuickTimeMovie = "mov";

// What the media renderer needs to render the edited video of an asset.
struct MediaRenderRequest {
    enum class Kind { video };

    QString assetId;
    QString originalFilename;
    // One of the kMediaFileType names.
    QString fileType;
    Kind kind = Kind::video;

    friend bool operator==(const MediaRenderRequest&, const MediaRenderRequest&) = default;
};

} // namespace lv
