#pragma once

#include <QColorSpace>
#include <QString>

namespace lv {

// Re-encodes an image file (HEIC above all) as a JPEG: upright pixels, the
// source's colour profile, and its Exif with the orientation reset to 1.
class JpegConverter {
public:
    struct Result {
        // False when the source said nothing about colour and `fallback` was used.
        bool sourceHadColorSpace = false;
    };

    // Blocking; call off the main thread. `destination` must not exist; after a
    // failure it does not. Throws MediaError.
    static Result convert(const QString& source, const QString& destination, double quality,
                          const QColorSpace& fallback = {});
};

} // namespace lv
