#pragma once

#include "platform/media/imagetarget.h"
#include "platform/media/mediaformat.h"

#include <QImage>
#include <QString>

namespace lv {

// JPEG, PNG, TIFF and WebP through QImageReader, with the Exif orientation
// applied and large JPEGs scaled while decoding.
class QtImageDecoder {
public:
    // Throws MediaError.
    static QImage decode(const QString& path, MediaFormat format, const ImageTarget& target);
    // Stored pixel size from the header alone. Throws MediaError.
    static QSize storedSize(const QString& path, MediaFormat format);
};

} // namespace lv
