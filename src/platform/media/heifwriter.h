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
        // How the pixels are stored: chroma layout ("420", "422", "444"), bits per sample (8 or 10), and the
        // YCbCr matrix (nclx numbering) and range.
        QByteArray chroma = "420";
        int bitDepth = 8;
        int matrix = 6;
        bool fullRange = true;
    };

    static bool isAvailable();
    // Writes a new file. Throws MediaError.
    static void write(const QString& path, const QImage& image, const Options& options);
};

} // namespace lv
