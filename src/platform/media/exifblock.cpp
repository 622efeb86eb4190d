#include "platform/media/exifblock.h"

#include "platform/media/mediaerror.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

namespace lv {

namespace {

void muteExiv2()
{
    static const bool muted = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    Q_UNUSED(muted);
}

Exiv2::ExifData decode(const QByteArray& tiff)
{
    muteExiv2();
    Exiv2::ExifData data;
    try {
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(tiff.constData()), uint32_t(tiff.size()));
    } catch (const Exiv2::AnyError& error) {
        throw MediaError(MediaError::corrupt, QStringLiteral("The Exif data is damaged: %1").arg(QString::fromUtf8(error.what())));
    }
    return data;
}

QByteArray encode(Exiv2::ExifData& data)
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

} // namespace

QByteArray ExifBlock::readFromFile(const QString& path)
{
    muteExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        if (image->exifData().empty())
            return {};
        return encode(image->exifData());
    } catch (const Exiv2::AnyError& error) {
        throw MediaError(MediaError::corrupt, QStringLiteral("The Exif data cannot be read: %1").arg(QString::fromUtf8(error.what())), path);
    }
}

QByteArray ExifBlock::withOrientationReset(const QByteArray& tiff)
{
    Exiv2::ExifData data = decode(tiff);
    Exiv2::ExifThumb(data).erase();
    data["Exif.Image.Orientation"] = uint16_t(1);
    return encode(data);
}

QByteArray ExifBlock::make(const QDateTime& dateTimeOriginal, int orientation)
{
    muteExiv2();
    Exiv2::ExifData data;
    const std::string date = dateTimeOriginal.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
    data["Exif.Image.Orientation"] = uint16_t(orientation);
    data["Exif.Image.DateTime"] = date;
    data["Exif.Photo.DateTimeOriginal"] = date;
    data["Exif.Photo.DateTimeDigitized"] = date;
    return encode(data);
}

std::optional<int> ExifBlock::orientation(const QByteArray& tiff)
{
    const Exiv2::ExifData data = decode(tiff);
    const auto found = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == data.end())
        return std::nullopt;
    return int(found->toLong());
}

std::optional<QString> ExifBlock::dateTimeOriginal(const QByteArray& tiff)
{
    const Exiv2::ExifData data = decode(tiff);
    const auto found = data.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
    if (found == data.end())
        return std::nullopt;
    return QString::fromStdString(found->toString());
}

} // namespace lv
