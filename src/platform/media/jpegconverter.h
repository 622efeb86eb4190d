#pragma once

#include <QColorSpace>
#include <QString>

namespace lv {

class MediaFile;

// Re-encodes an image file (HEIC above all) as a JPEG: upright pixels, the
// source's colour profile, and its Exif with only the orientation reset to 1.
class JpegConverter {
public:
    struct Result {
        // False when the source said nothing about colour and `fallback` was used.
        bool sourceHadColorSpace = false;
        // The source's Exif could not be parsed, or does not fit a JPEG, and was left out.
        bool exifLeftOut = false;
    };

    // Blocking; call off the main thread. `destination` must not exist; after a
    // failure it does not. Throws MediaError.
    static Result convert(const MediaFile& source, const QString& destination, double quality,
                          const QColorSpace& fallback = {});
    static Result convert(const QString& source, const QString& destination, double quality,
                          const QColorSpace& fallback = {});
};

} // namespace lv
