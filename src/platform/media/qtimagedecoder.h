#pragma once

#include "platform/media/imagetarget.h"
#include "platform/media/mediaformat.h"

#include <QImage>
#include <QString>

namespace lv {

class MediaFile;

// JPEG, PNG, TIFF and WebP through QImageReader, with the Exif orientation
// applied (the colour space kept) and large JPEGs scaled while decoding.
class QtImageDecoder {
public:
    // Throws MediaError.
    static QImage decode(const MediaFile& file, MediaFormat format, const ImageTarget& target);
    // Stored pixel size from the header alone. Throws MediaError.
    static QSize storedSize(const MediaFile& file, MediaFormat format);
};

} // namespace lv
