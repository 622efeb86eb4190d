#pragma once

#include "platform/media/imagetarget.h"

#include <QImage>
#include <QString>

namespace lv {

class MediaFile;

// The poster frame of a movie: its first video frame, turned as the movie's
// display matrix says and scaled to the target.
class VideoFrameDecoder {
public:
    // Throws MediaError.
    static QImage posterFrame(const MediaFile& file, const ImageTarget& target);
};

} // namespace lv
