#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace lv {

class MediaFile;

// Exif metadata as TIFF-structured bytes (the payload of a JPEG APP1 segment
// after "Exif\0\0"), read with exiv2.
class ExifBlock {
public:
    // The Exif of an image file (HEIF included); empty when it has none. Throws MediaError when unreadable.
    static QByteArray readFromFile(const MediaFile& file);
    static QByteArray readFromFile(const QString& path);
    // The same bytes with only the orientation value set to 1 (the pixels are
    // upright already): everything else, maker notes above all, stays byte for
    // byte. Nothing when the block cannot be parsed.
    static std::optional<QByteArray> withOrientationReset(const QByteArray& tiff);
    // A minimal block for generated images: capture date and orientation.
    static QByteArray make(const QDateTime& dateTimeOriginal, int orientation);
    static std::optional<int> orientation(const QByteArray& tiff);
    static std::optional<QString> dateTimeOriginal(const QByteArray& tiff);
};

} // namespace lv
