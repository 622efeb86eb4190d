#pragma once

#include <QImage>
#include <QSizeF>

#include <optional>

namespace lv {

// The image the library delivered, before it is rendered to the final size.
struct ThumbnailImageSource {
    std::optional<QImage> pixels;
    std::optional<QImage> image;

    // An sRGB, premultiplied RGBA image of exactly the target size rounded up to
    // whole pixels (at least 1 × 1), filled by the source scaled smoothly and
    // cropped equally on both sides. Absent when there is no usable source.
    std::optional<QImage> render(QSizeF targetSize) const;
};

} // namespace lv
