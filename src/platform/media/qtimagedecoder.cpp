/*
 * Decodes still images with QImageReader, which opens the file through its descriptor path. Both
 * public methods prepare the reader alike and have checkedSize() test the declared size before
 * pixels are decoded. decode() then has the reader scale in stored orientation and applies
 * mirroring and turning last.
 */
#include "platform/media/qtimagedecoder.h"

#include "platform/media/mediaerror.h"
#include "platform/media/mediafile.h"
#include "platform/media/medialimits.h"

#include <QColorSpace>
#include <QImageReader>
#include <QTransform>

#include <mutex>

namespace lv {

namespace {

// An empty name stands for a format not read through Qt, which openReader() turns into
// unsupportedFormat.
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

// Qt refuses images above its own allocation limit as damaged; ours is the one
// that counts, with room for a 32-bit image of the largest pixel count.
void raiseQtAllocationLimit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // 200,000,000 pixels of 4 bytes are 800,000,000 bytes; the shift cuts that to 762 MiB, and
        // adding 1 rounds it up to 763. The limit applies to the whole process, hence the single
        // call.
        constexpr qint64 megabytes = (kMaximumPixelCount * 4 >> 20) + 1;
        if (QImageReader::allocationLimit() < megabytes)
            QImageReader::setAllocationLimit(int(megabytes));
    });
}

void openReader(QImageReader& reader, const MediaFile& file, MediaFormat format)
{
    const QByteArray name = qtFormatName(format);
    if (name.isEmpty())
        throw MediaError(MediaError::unsupportedFormat, QStringLiteral("The file is not a supported image."), file.path());
    raiseQtAllocationLimit();
    reader.setFileName(QString::fromLatin1(file.accessPath()));
    reader.setFormat(name);
    // The format was already determined from the file's bytes, so the reader need not decide it
    // again.
    reader.setDecideFormatFromContent(false);
}

// What QImageReader's auto-transform does, without losing the colour space
// (Qt 6.4 drops it in quarter turns).
QImage transformed(const QImage& image, QImageIOHandler::Transformations transformation)
{
    const QColorSpace space = image.colorSpace();
    // Mirroring must precede the quarter turn, as Qt defines the combined values that way. A 270
    // degree rotation arrives as all three flags: mirror and flip make 180, and the turn adds 90.
    QImage result = image.mirrored(transformation.testFlag(QImageIOHandler::TransformationMirror),
                                   transformation.testFlag(QImageIOHandler::TransformationFlip));
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
        result = result.transformed(QTransform().rotate(90));
    if (space.isValid())
        result.setColorSpace(space);
    return result;
}

QSize checkedSize(QImageReader& reader, const QString& path)
{
    const QSize size = reader.size();
    // A reader that cannot tell the size counts as failed, and raise() picks the error code from
    // the reader's state.
    if (!size.isValid() || size.isEmpty())
        raise(reader, path);
    // The pixel count is a bound of its own: 20000 by 12000 passes both side limits yet has 240
    // million pixels.
    if (size.width() > kMaximumImageSide || size.height() > kMaximumImageSide
        || qint64(size.width()) * size.height() > kMaximumPixelCount)
        throw MediaError(MediaError::tooLarge, QStringLiteral("The image is too large."), path);
    return size;
}

} // namespace

QImage QtImageDecoder::decode(const MediaFile& file, MediaFormat format, const ImageTarget& target)
{
    const QString& path = file.path();
    QImageReader reader;
    openReader(reader, file, format);
    // Orientation is left to transformed(), which restores the colour space; with both active the
    // image would be turned twice.
    reader.setAutoTransform(false);
    const QSize stored = checkedSize(reader, path);
    const QImageIOHandler::Transformations transformation = reader.transformation();
    const bool turned = transformation.testFlag(QImageIOHandler::TransformationRotate90);
    const QSize displayed = turned ? stored.transposed() : stored;
    const QSize scaled = target.scaledSize(displayed);
    // The target sees the size as displayed, but the reader scales before the turn and needs the
    // sides swapped back. A stored 4000 by 3000 with a quarter turn is displayed as 3000 by 4000;
    // if the target makes that 750 by 1000, the reader is asked for 1000 by 750.
    if (scaled != displayed)
        reader.setScaledSize(turned ? scaled.transposed() : scaled);
    const QImage image = reader.read();
    if (image.isNull())
        raise(reader, path);
    return transformation == QImageIOHandler::TransformationNone ? image : transformed(image, transformation);
}

QSize QtImageDecoder::storedSize(const MediaFile& file, MediaFormat format)
{
    QImageReader reader;
    openReader(reader, file, format);
    return checkedSize(reader, file.path());
}

} // namespace lv
