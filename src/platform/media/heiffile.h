#pragma once

#include "platform/media/imagetarget.h"
#include "platform/media/ycbcr420.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

struct heif_context;
struct heif_image_handle;

namespace lv {

class MediaFile;

// The primary image of a HEIF file, read with libheif under our size limits.
// Decoded images have rotation, mirroring and cropping applied.
class HeifFile {
public:
    // Throws MediaError when the file is not a readable HEIF image.
    explicit HeifFile(const MediaFile& file);
    ~HeifFile();
    HeifFile(const HeifFile&) = delete;
    HeifFile& operator=(const HeifFile&) = delete;

    // Pixel size as stored, before any transformation.
    QSize storedSize() const;

    bool hasThumbnail() const;
    // A fast target is served from the embedded thumbnail when there is one
    // that decodes and shows the picture the same way up as the primary.
    // So is a sized target that the thumbnail is at least as large as.
    QImage decode(const ImageTarget& target) const;
    // The pixels decode(target) decodes before it scales: the thumbnail's or the primary's.
    qint64 decodedPixels(const ImageTarget& target) const;

    // The decoder's own planes of the primary image, turned and mirrored as
    // decode() does, when a JPEG can store them as they are: one 8-bit 4:2:0
    // picture with a BT.601 matrix, no alpha and no crop. The view lives as
    // long as `owner`.
    struct Planes {
        std::shared_ptr<const void> owner;
        YCbCr420 view;
    };
    std::optional<Planes> decodeJpegPlanes() const;

    // The colour space of the image: its ICC profile, or one built from its nclx
    // description. Invalid when the file says nothing about colour.
    QColorSpace colorSpace() const;
    // The Exif block as TIFF data (without the HEIF offset prefix); empty when
    // none. Throws MediaError when there is one that cannot be read.
    QByteArray exif() const;

private:
    QImage decodeHandle(heif_image_handle* handle, const ImageTarget& target) const;
    std::optional<QImage> decodeThumbnail(const ImageTarget& target) const;
    bool servesFromThumbnail(const ImageTarget& target) const;
    // As shown, after the thumbnail's own rotation; empty when it cannot be read.
    QSize thumbnailSize() const;

    QString m_path;
    std::shared_ptr<heif_context> m_context;
    std::shared_ptr<heif_image_handle> m_handle;
};

} // namespace lv
