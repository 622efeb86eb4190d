#pragma once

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

    // `quality` 0...1 (clamped; NaN counts as 1). Throws MediaError.
    static QByteArray encode(const QImage& image, double quality, const Metadata& metadata);
};

} // namespace lv
