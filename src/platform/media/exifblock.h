#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace lv {

// Exif metadata as TIFF-structured bytes (the payload of a JPEG APP1 segment
// after "Exif\0\0"), read and rewritten with exiv2.
class ExifBlock {
public:
    // The Exif of an image file; empty when it has none. Throws MediaError when unreadable.
    static QByteArray readFromFile(const QString& path);
    // The same metadata with the orientation set to 1 (the pixels are upright
    // already) and the embedded preview dropped. Throws MediaError for damaged data.
    static QByteArray withOrientationReset(const QByteArray& tiff);
    // A minimal block for generated images: capture date and orientation.
    static QByteArray make(const QDateTime& dateTimeOriginal, int orientation);
    static std::optional<int> orientation(const QByteArray& tiff);
    static std::optional<QString> dateTimeOriginal(const QByteArray& tiff);
};

} // namespace lv
