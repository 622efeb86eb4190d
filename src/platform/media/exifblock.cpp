/*
 * Reads Exif metadata from image files as TIFF-structured bytes, patches or builds such blocks,
 * and looks up single tags in them. Reading picks a route by the detected format: HEIF goes
 * through libheif, JPEG through a walk over the stored segments, and other formats through exiv2,
 * which decodes the metadata and encodes it again. The orientation reset edits integers in a copy
 * of the bytes, while the lookups and the builder use exiv2's own data model. Nothing is kept
 * between calls except the process-wide exiv2 setup, which has to come before the library is used.
 */
#include "platform/media/exifblock.h"

#include "platform/fs/syscalls.h"
#include "platform/media/exiv2runtime.h"
#include "platform/media/heiffile.h"
#include "platform/media/mediaerror.h"
#include "platform/media/mediafile.h"
#include "platform/media/mediaformat.h"

#include <exiv2/exiv2.hpp>

namespace lv {

namespace {

constexpr quint16 kOrientationTag = 0x0112;
constexpr quint16 kTypeShort = 3;
constexpr quint16 kTypeLong = 4;
constexpr qsizetype kEntrySize = 12;

Exiv2::ExifData decode(const QByteArray& tiff)
{
    Exiv2Runtime::ensureInitialized();
    Exiv2::ExifData data;
    try {
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(tiff.constData()), uint32_t(tiff.size()));
    } catch (const Exiv2::AnyError& error) {
        throw MediaError(MediaError::corrupt, QStringLiteral("The Exif data is damaged: %1").arg(QString::fromUtf8(error.what())));
    }
    return data;
}

// The result is little-endian whatever byte order the data was read in. Both callers have set up
// exiv2 by the time they get here.
QByteArray encode(Exiv2::ExifData& data)
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

// Reads and writes the integers of a TIFF structure in its own byte order.
class TiffBytes {
public:
    explicit TiffBytes(QByteArray& bytes) : m_bytes(bytes) {}

    bool readHeader()
    {
        // The lengths are spelled out because both signatures contain a zero byte, at which a
        // plain string would end.
        if (m_bytes.startsWith(QByteArrayView("II*\0", 4)))
            m_littleEndian = true;
        else if (!m_bytes.startsWith(QByteArrayView("MM\0*", 4)))
            return false;
        return true;
    }
    // read() and write() check no range themselves, so a caller tests it here first. The sum is
    // taken in 64 bits, where the 32-bit offsets of a TIFF block cannot overflow it.
    bool fits(qint64 offset, qint64 length) const { return offset >= 0 && length >= 0 && offset + length <= m_bytes.size(); }
    quint32 read(qint64 offset, int width) const
    {
        quint32 value = 0;
        for (int i = 0; i < width; ++i) {
            // Takes the most significant byte first in either order. The little-endian bytes 12 01
            // are visited as 01, then 12, and give 0x0112.
            const quint32 byte = uchar(m_bytes[offset + (m_littleEndian ? width - 1 - i : i)]);
            value = (value << 8) | byte;
        }
        return value;
    }
    void write(qint64 offset, int width, quint32 value)
    {
        for (int i = 0; i < width; ++i) {
            // Writing 1 with width 2 stores 01 00 in little-endian order (shifts 0 and 8) and 00
            // 01 in big-endian order (shifts 8 and 0).
            const int shift = 8 * (m_littleEndian ? i : width - 1 - i);
            m_bytes[offset + i] = char((value >> shift) & 0xFF);
        }
    }

private:
    QByteArray& m_bytes;
    bool m_littleEndian = false;
};

QByteArray readAt(const MediaFile& file, qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    if (const int error = sys::readAt(file.descriptor(), offset, bytes.data(), length, done))
        throw MediaError::io(MediaError::unreadable, error, QStringLiteral("The file cannot be read."), file.path());
    // The array can end up shorter than the length asked for, so a caller that needs all the bytes
    // has to check its size.
    bytes.truncate(done);
    return bytes;
}

// The Exif segment of a JPEG as it is stored: exiv2 would hand out a re-encoded
// block, which breaks maker notes.
QByteArray storedJpegExif(const MediaFile& file)
{
    static const QByteArray exifHeader("Exif\0\0", 6);
    // Skips the two-byte start-of-image marker. Segments follow, each with 0xFF, a type byte and a
    // big-endian length.
    qint64 offset = 2;
    while (offset + 4 <= file.size()) {
        const QByteArray marker = readAt(file, offset, 4);
        if (marker.size() < 4 || uchar(marker[0]) != 0xFF)
            break;
        const uchar type = uchar(marker[1]);
        if (type == 0xDA || type == 0xD9) // the compressed data or the end: no more metadata
            break;
        const qint64 length = (qint64(uchar(marker[2])) << 8) | uchar(marker[3]);
        // APP1 segments also carry other data such as XMP, so the header decides. A segment
        // without it is passed over and the walk goes on.
        if (type == 0xE1 && length > 2 + exifHeader.size()) {
            const QByteArray payload = readAt(file, offset + 4, length - 2);
            if (payload.startsWith(exifHeader))
                return payload.mid(exifHeader.size());
        }
        // The length counts its own two bytes but not the two of the marker: with a length of 16
        // the payload is 14 bytes and the next segment starts at offset + 18. Even a length of 0
        // moves on by 2, so the loop ends.
        offset += 2 + length;
    }
    return {};
}

} // namespace

QByteArray ExifBlock::readFromFile(const MediaFile& file)
{
    // exiv2's ISO-BMFF reader misses the Exif item of small HEIF files; libheif
    // finds it wherever it is stored.
    const MediaFormat format = detectMediaFormat(file);
    if (format == MediaFormat::heif)
        return HeifFile(file).exif();
    if (format == MediaFormat::jpeg)
        return storedJpegExif(file);
    Exiv2Runtime::ensureInitialized();
    try {
        auto image = Exiv2::ImageFactory::open(file.accessPath().toStdString());
        image->readMetadata();
        if (image->exifData().empty())
            return {};
        return encode(image->exifData());
    } catch (const Exiv2::AnyError& error) {
        throw MediaError(MediaError::corrupt, QStringLiteral("The Exif data cannot be read: %1").arg(QString::fromUtf8(error.what())), file.path());
    }
}

QByteArray ExifBlock::readFromFile(const QString& path)
{
    return readFromFile(MediaFile::open(path));
}

std::optional<QByteArray> ExifBlock::withOrientationReset(const QByteArray& tiff)
{
    // QByteArray copies on write, so editing this one leaves the caller's bytes untouched.
    QByteArray result = tiff;
    TiffBytes bytes(result);
    if (!bytes.readHeader() || !bytes.fits(4, 4))
        return std::nullopt;
    const qint64 ifd = bytes.read(4, 4);
    if (!bytes.fits(ifd, 2))
        return std::nullopt;
    const qint64 count = bytes.read(ifd, 2);
    // A directory is a 2-byte count, the 12-byte entries and a 4-byte link to the next one. At
    // offset 8 with 3 entries the link lies at 8 + 2 + 36 = 46. If the link fits, so do the
    // entries before it, and the loop needs no checks of its own.
    const qint64 nextLink = ifd + 2 + count * kEntrySize;
    if (!bytes.fits(nextLink, 4))
        return std::nullopt;
    for (qint64 entry = ifd + 2; entry < nextLink; entry += kEntrySize) {
        if (bytes.read(entry, 2) != kOrientationTag)
            continue;
        const quint32 type = bytes.read(entry + 2, 2);
        // A single SHORT or LONG is stored in the entry itself, at byte 8. With another type or
        // count those bytes may be an offset to data elsewhere, so the block is refused.
        if ((type != kTypeShort && type != kTypeLong) || bytes.read(entry + 4, 4) != 1)
            return std::nullopt;
        // The width must match the type: in big-endian order a 4-byte 1 is 00 00 00 01, which a
        // reader of a SHORT would take as 0.
        bytes.write(entry + 8, type == kTypeShort ? 2 : 4, 1);
    }
    return result;
}

QByteArray ExifBlock::make(const QDateTime& dateTimeOriginal, int orientation)
{
    Exiv2Runtime::ensureInitialized();
    Exiv2::ExifData data;
    // Exif dates separate the day parts with colons too. No zone is written, just the wall-clock
    // time that the QDateTime holds.
    const std::string date = dateTimeOriginal.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
    // The cast makes exiv2 store a SHORT, a type that withOrientationReset() accepts.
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
    // The stored number is passed on without a range check, so it may lie outside 1 to 8.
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
