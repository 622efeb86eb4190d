/*
 * Turns an image file into a JPEG in three steps: decode the source, settle its colour profile and
 * Exif, then encode and write. decodeSource() gathers everything taken from the source in a
 * DecodedImage, so convert() need not know which decoder was used.
 */
#include "platform/media/jpegconverter.h"

#include "platform/media/exifblock.h"
#include "platform/media/heiffile.h"
#include "platform/media/jpegwriter.h"
#include "platform/media/mediaerror.h"
#include "platform/media/mediafile.h"
#include "platform/media/mediaformat.h"
#include "platform/media/newfile.h"
#include "platform/media/qtimagedecoder.h"

#include <functional>

namespace lv {

namespace {

// Either the decoder's planes, ready for the JPEG as they are, or an image.
struct DecodedImage {
    // When set, these are encoded and `image` stays null.
    std::optional<HeifFile::Planes> planes;
    QImage image;
    QColorSpace colorSpace;
    QByteArray exif;
    bool exifUnreadable = false;

    QByteArray encode(double quality, const JpegWriter::Metadata& metadata) const
    {
        return planes ? JpegWriter::encode(planes->view, quality, metadata) : JpegWriter::encode(image, quality, metadata);
    }
};

// Damaged metadata does not spoil the picture; the result says it was left out.
DecodedImage withExif(DecodedImage decoded, const std::function<QByteArray()>& readExif)
{
    // Only MediaError is absorbed here; other exceptions still end the conversion.
    try {
        decoded.exif = readExif();
    } catch (const MediaError&) {
        decoded.exifUnreadable = true;
    }
    return decoded;
}

DecodedImage decodeSource(const MediaFile& source)
{
    const MediaFormat format = detectMediaFormat(source);
    if (format == MediaFormat::heif) {
        // The lambda below refers to this file; that works because withExif() calls it before
        // returning.
        const HeifFile file(source);
        DecodedImage decoded {file.decodeJpegPlanes(), {}, file.colorSpace()};
        if (!decoded.planes)
            decoded.image = file.decode({});
        return withExif(std::move(decoded), [&file] { return file.exif(); });
    }
    if (!isStillImageFormat(format))
        throw MediaError(MediaError::unsupportedFormat, QStringLiteral("The file is not a supported image."), source.path());
    QImage image = QtImageDecoder::decode(source, format, {});
    // Read before the image is moved from in the next statement.
    const QColorSpace space = image.colorSpace();
    return withExif({{}, std::move(image), space}, [&source] { return ExifBlock::readFromFile(source); });
}

} // namespace

JpegConverter::Result JpegConverter::convert(const MediaFile& source, const QString& destination, double quality,
                                             const QColorSpace& fallback)
{
    const DecodedImage decoded = decodeSource(source);
    const QColorSpace own = decoded.colorSpace;
    const QColorSpace space = own.isValid() ? own : fallback;
    JpegWriter::Metadata metadata;
    if (space.isValid())
        metadata.iccProfile = space.iccProfile();
    // Unreadable Exif starts exifLeftOut as true, and it stays so, because `exif` is then empty
    // and the block below is skipped.
    Result result {own.isValid(), decoded.exifUnreadable};
    if (!decoded.exif.isEmpty()) {
        // The pixels are already upright, so keeping the old orientation would make viewers turn
        // them a second time.
        const std::optional<QByteArray> upright = ExifBlock::withOrientationReset(decoded.exif);
        result.exifLeftOut = !upright || !JpegWriter::fitsExif(*upright);
        if (!result.exifLeftOut)
            metadata.exif = *upright;
    }
    // Encoding finishes before writeNewFile() is entered, so an encoding failure never touches the
    // destination.
    writeNewFile(destination, decoded.encode(quality, metadata));
    return result;
}

JpegConverter::Result JpegConverter::convert(const QString& source, const QString& destination, double quality,
                                             const QColorSpace& fallback)
{
    return convert(MediaFile::open(source), destination, quality, fallback);
}

} // namespace lv
