#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace lv {

// Encodes HEIC files (HEVC through libheif) for generated libraries.
class HeifWriter {
public:
    struct Options {
        int quality = 80;        // 0...100
        int orientation = 1;     // Exif numbering, stored as irot/imir: `image` holds the pixels as stored
        QByteArray iccProfile;   // empty: an sRGB nclx description
        QByteArray exif;         // TIFF-structured
        int thumbnailSize = 0;   // longest side of an embedded thumbnail; 0 for none
        int thumbnailOrientation = 0; // 0: as the image; some writers turn the thumbnail otherwise
    };

    static bool isAvailable();
    // Writes a new file. Throws MediaError.
    static void write(const QString& path, const QImage& image, const Options& options);
};

} // namespace lv
