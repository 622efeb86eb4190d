#pragma once

#include <QSize>
#include <QString>

namespace lv {

// Facts read from a file's headers without decoding its content. Only regular
// files are read.
class MediaProbe {
public:
    // Stored pixel size (before orientation) of an image. Throws MediaError.
    static QSize imagePixelSize(const QString& path);
    // Duration in seconds from the movie's container; 0 when it gives none. Throws MediaError.
    static double videoDuration(const QString& path);
};

} // namespace lv
