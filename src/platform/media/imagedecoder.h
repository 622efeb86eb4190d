#pragma once

#include "platform/media/imagetarget.h"

#include <QImage>
#include <QString>

namespace lv {

class MediaFile;

// Decodes any image or movie file of the library to an upright image at a
// target size, choosing the decoder from the file's content.
class ImageDecoder {
public:
    // Blocking; call off the main thread. Throws MediaError.
    static QImage decode(const MediaFile& file, const ImageTarget& target);
    static QImage decode(const QString& path, const ImageTarget& target);
    // Whether a fast target costs much less than the full image; not so for a
    // HEIF file without a thumbnail, which decodes in full either way.
    static bool hasCheapPreview(const MediaFile& file);
    // How many pixels decode(file, target) holds before it scales a HEIF picture
    // (its primary's or its thumbnail's), the camera format that is decoded whole
    // before it is scaled; 0 for the other formats. Throws MediaError.
    static qint64 decodedPixels(const MediaFile& file, const ImageTarget& target);
};

} // namespace lv
