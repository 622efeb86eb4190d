#pragma once

#include "platform/media/ycbcr420.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace lv {

// Encodes with libjpeg-turbo, embedding an ICC profile and an Exif block.
class JpegWriter {
public:
    struct Metadata {
        QByteArray iccProfile;
        QByteArray exif; // TIFF-structured, as ExifBlock produces it
    };

    // Whether an Exif block fits the one JPEG segment it is written to.
    static bool fitsExif(const QByteArray& exif);
    // `quality` 0...1 (clamped; NaN counts as 1). Throws MediaError, also for
    // an Exif block that does not fit.
    static QByteArray encode(const QImage& image, double quality, const Metadata& metadata);
    // The planes as they are, without a round trip through RGB; studio range is
    // widened to the full range a JPEG holds.
    static QByteArray encode(const YCbCr420& image, double quality, const Metadata& metadata);
};

} // namespace lv
