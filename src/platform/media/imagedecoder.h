#pragma once

#include "platform/media/imagetarget.h"

#include <QImage>
#include <QString>

namespace lv {

// Decodes any image or movie file of the library to an upright image at a
// target size, choosing the decoder from the file's content.
class ImageDecoder {
public:
    // Blocking; call off the main thread. Throws MediaError.
    static QImage decode(const QString& path, const ImageTarget& target);
};

} // namespace lv
