#include "platform/media/qtimagedecoder.h"

#include "platform/media/mediaerror.h"
#include "platform/media/medialimits.h"

#include <QImageReader>

namespace lv {

namespace {

QByteArray qtFormatName(MediaFormat format)
{
    switch (format) {
    case MediaFormat::jpeg:
        return "jpeg";
    case MediaFormat::png:
        return "png";
    case MediaFormat::tiff:
        return "tiff";
    case MediaFormat::webp:
        return "webp";
    default:
        return {};
    }
}

[[noreturn]] void raise(const QImageReader& reader, const QString& path)
{
    const QString description = QStringLiteral("The image cannot be decoded: %1").arg(reader.errorString());
    switch (reader.error()) {
    case QImageReader::FileNotFoundError:
    case QImageReader::DeviceError:
        throw MediaError(MediaError::unreadable, description, path);
    case QImageReader::UnsupportedFormatError:
        throw MediaError(MediaError::unsupportedFormat, description, path);
    default:
        throw MediaError(MediaError::corrupt, description, path);
    }
}

void openReader(QImageReader& reader, const QString& path, MediaFormat format)
{
    const QByteArray name = qtFormatName(format);
    if (name.isEmpty())
        throw MediaError(MediaError::unsupportedFormat, QStringLiteral("The file is not a supported image."), path);
    reader.setFileName(path);
    reader.setFormat(name);
    reader.setDecideFormatFromContent(false);
}

QSize checkedSize(QImageReader& reader, const QString& path)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        raise(reader, path);
    if (size.width() > kMaximumImageSide || size.height() > kMaximumImageSide
        || qint64(size.width()) * size.height() > kMaximumPixelCount)
        throw MediaError(MediaError::tooLarge, QStringLiteral("The image is too large."), path);
    return size;
}

} // namespace

QImage QtImageDecoder::decode(const QString& path, MediaFormat format, const ImageTarget& target)
{
    QImageReader reader;
    openReader(reader, path, format);
    reader.setAutoTransform(true);
    const QSize stored = checkedSize(reader, path);
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize displayed = turned ? stored.transposed() : stored;
    const QSize scaled = target.scaledSize(displayed);
    if (scaled != displayed)
        reader.setScaledSize(turned ? scaled.transposed() : scaled);
    QImage image = reader.read();
    if (image.isNull())
        raise(reader, path);
    return image;
}

QSize QtImageDecoder::storedSize(const QString& path, MediaFormat format)
{
    QImageReader reader;
    openReader(reader, path, format);
    return checkedSize(reader, path);
}

} // namespace lv
