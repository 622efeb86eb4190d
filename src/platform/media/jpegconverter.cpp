#include "platform/media/jpegconverter.h"

#include "platform/media/exifblock.h"
#include "platform/media/heiffile.h"
#include "platform/media/jpegwriter.h"
#include "platform/media/mediaerror.h"
#include "platform/media/newfile.h"
#include "platform/media/mediaformat.h"
#include "platform/media/qtimagedecoder.h"

namespace lv {

namespace {

struct DecodedImage {
    QImage image;
    QByteArray exif;
};

DecodedImage decodeSource(const QString& source)
{
    const MediaFormat format = detectMediaFormat(source);
    if (format == MediaFormat::heif) {
        const HeifFile file(source);
        return {file.decode({}), file.exif()};
    }
    if (!isStillImageFormat(format))
        throw MediaError(MediaError::unsupportedFormat, QStringLiteral("The file is not a supported image."), source);
    QImage image = QtImageDecoder::decode(source, format, {});
    return {std::move(image), ExifBlock::readFromFile(source)};
}

} // namespace

JpegConverter::Result JpegConverter::convert(const QString& source, const QString& destination, double quality,
                                             const QColorSpace& fallback)
{
    const DecodedImage decoded = decodeSource(source);
    const QColorSpace own = decoded.image.colorSpace();
    const QColorSpace space = own.isValid() ? own : fallback;
    JpegWriter::Metadata metadata;
    if (space.isValid())
        metadata.iccProfile = space.iccProfile();
    if (!decoded.exif.isEmpty())
        metadata.exif = ExifBlock::withOrientationReset(decoded.exif);
    writeNewFile(destination, JpegWriter::encode(decoded.image, quality, metadata));
    return {own.isValid()};
}

} // namespace lv
