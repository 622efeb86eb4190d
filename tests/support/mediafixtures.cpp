/*
 * Generates pictures and movies with known pixels and metadata for media tests. uprightPicture()
 * draws the reference quadrants, storedPicture() turns them by the inverse of an Exif orientation,
 * and the JPEG and HEIC writers store the result along with that orientation, so a correct reader
 * ends up with a picture that looksUpright() accepts. The helpers for raw bytes throw
 * std::runtime_error when a file cannot be read or written, so a broken fixture does not pass
 * unnoticed.
 */
#include "support/mediafixtures.h"

#include "platform/media/exifblock.h"
#include "platform/media/heifwriter.h"
#include "platform/media/jpegwriter.h"
#include "platform/media/newfile.h"

#include <QColorSpace>
#include <QFile>
#include <QPainter>
#include <QTransform>

#include <exiv2/exiv2.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include <stdexcept>

// The HEVC encoder keeps per-process tables it never frees.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by its exact name, hence the C linkage outside the
    // namespace.
    return "leak:libx265.so\n";
}

namespace lv::test::MediaFixtures {

namespace {

// Row by row from the top left: entry i is in column i % 2 and row i / 2, as looksUpright() reads
// it.
const QColor kQuadrants[4] = {Qt::red, Qt::green, Qt::blue, Qt::white};

// The inverse of what each Exif orientation tells a viewer to do.
QTransform storingTransform(int orientation)
{
    // Orientation 6 asks for a quarter turn clockwise, so its pixels are stored a quarter turn
    // counter-clockwise; 8 is the reverse. The others undo themselves.
    switch (orientation) {
    case 2:
        return QTransform::fromScale(-1, 1);
    case 3:
        return QTransform().rotate(180);
    case 4:
        return QTransform::fromScale(1, -1);
    case 5:
        // Sends (x, y) to (y, x), and case 7 to (-y, -x). No shift is needed, since
        // QImage::transformed() moves the result back into view.
        return QTransform(0, 1, 1, 0, 0, 0);
    case 6:
        return QTransform().rotate(-90);
    case 7:
        return QTransform(0, -1, -1, 0, 0, 0);
    case 8:
        return QTransform().rotate(90);
    default:
        return {};
    }
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read fixture");
    return file.readAll();
}

bool near(QColor actual, QColor expected)
{
    // Lossy coding shifts colours, so a channel may be off by up to 59. The quadrant colours
    // differ by 255 in at least one channel, so they cannot be confused.
    return std::abs(actual.red() - expected.red()) < 60 && std::abs(actual.green() - expected.green()) < 60
        && std::abs(actual.blue() - expected.blue()) < 60;
}

} // namespace

QImage storedPicture(QSize uprightSize, int orientation)
{
    // Orientations 5 to 8 swap the sides: an upright 96 by 64 is stored as 64 by 96.
    return uprightPicture(uprightSize).transformed(storingTransform(orientation));
}

QImage uprightPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    QPainter painter(&image);
    // The right and bottom quadrants take the remainder of an odd size, so no pixel stays unset: a
    // width of 5 splits into 2 and 3.
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    painter.fillRect(0, 0, w, h, kQuadrants[0]);
    painter.fillRect(w, 0, size.width() - w, h, kQuadrants[1]);
    painter.fillRect(0, h, w, size.height() - h, kQuadrants[2]);
    painter.fillRect(w, h, size.width() - w, size.height() - h, kQuadrants[3]);
    return image;
}

bool looksUpright(const QImage& image)
{
    if (image.isNull())
        return false;
    // Samples the middle of each quadrant, away from blurred edges: for 96 by 64, x is 24 or 72
    // and y is 16 or 48.
    const int x[2] = {image.width() / 4, image.width() * 3 / 4};
    const int y[2] = {image.height() / 4, image.height() * 3 / 4};
    for (int i = 0; i < 4; ++i) {
        if (!near(image.pixelColor(x[i % 2], y[i / 2]), kQuadrants[i]))
            return false;
    }
    return true;
}

QByteArray displayP3Profile()
{
    return QColorSpace(QColorSpace::DisplayP3).iccProfile();
}

QDateTime sampleDate()
{
    return QDateTime(QDate(2021, 6, 14), QTime(9, 30, 5));
}

void writeJpeg(const QString& path, QSize uprightSize, int orientation, const QDateTime& date,
               const QByteArray& iccProfile)
{
    JpegWriter::Metadata metadata;
    metadata.exif = ExifBlock::make(date, orientation);
    metadata.iccProfile = iccProfile;
    writeNewFile(path, JpegWriter::encode(storedPicture(uprightSize, orientation), 0.9, metadata));
}

void writeHeic(const QString& path, QSize uprightSize, int orientation, const QByteArray& iccProfile,
               const QDateTime& date, int thumbnailSize)
{
    HeifWriter::Options options;
    options.orientation = orientation;
    options.iccProfile = iccProfile;
    options.exif = ExifBlock::make(date, orientation);
    options.thumbnailSize = thumbnailSize;
    HeifWriter::write(path, storedPicture(uprightSize, orientation), options);
}

void writeHeicWithExif(const QString& path, const QByteArray& exif, int orientation)
{
    HeifWriter::Options options;
    options.orientation = orientation;
    options.iccProfile = displayP3Profile();
    // Passed on unchanged, so the orientation inside the block may differ from the one that turns
    // the pixels.
    options.exif = exif;
    HeifWriter::write(path, storedPicture({96, 64}, orientation), options);
}

QByteArray exifWithMakerNote(int orientation)
{
    Exiv2::ExifData data;
    data["Exif.Image.Make"] = "Lumvale Test Camera";
    data["Exif.Image.Orientation"] = uint16_t(orientation);
    data["Exif.Photo.DateTimeOriginal"] = sampleDate().toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
    // Maker notes are opaque bytes holding offsets of their own: any shift breaks them.
    std::vector<Exiv2::byte> note(300);
    // A repeatable pattern, 3, 10, 17 and so on modulo 256, so that lost or moved bytes show up in
    // a comparison.
    for (size_t i = 0; i < note.size(); ++i)
        note[i] = Exiv2::byte(i * 7 + 3);
    Exiv2::DataValue value(Exiv2::undefined);
    value.read(note.data(), long(note.size()));
    data.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &value);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, data);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
}

// Shared by the JPEG and PNG fixtures: a rating of 4 and the subjects lake and summer.
const char kXmpPacket[] = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
    " xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:Rating>4</xmp:Rating>"
    "<dc:subject><rdf:Bag><rdf:li>lake</rdf:li><rdf:li>summer</rdf:li></rdf:Bag></dc:subject>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

void addXmp(const QString& path)
{
    const QByteArray packet = QByteArrayLiteral("http://ns.adobe.com/xap/1.0/") + '\0' + QByteArray(kXmpPacket);
    QByteArray segment("\xFF\xE1");
    // The length is big-endian and counts its own two bytes but not the marker: 500 bytes of
    // content give 502, stored as 01 F6. It has to fit in 16 bits.
    segment.append(char((packet.size() + 2) >> 8)).append(char((packet.size() + 2) & 0xFF)).append(packet);
    QByteArray jpeg = readAll(path);
    // Offset 2 is just past the start marker, so the segment comes before the others.
    jpeg.insert(2, segment);
    QFile::remove(path);
    writeBytes(path, jpeg);
}

void writePngWithXmp(const QString& path)
{
    QImage image = uprightPicture({32, 24});
    // This key is the keyword under which PNG readers look for XMP; Qt saves it as a text chunk.
    image.setText(QStringLiteral("XML:com.adobe.xmp"), QString::fromLatin1(kXmpPacket));
    if (!image.save(path, "PNG"))
        throw std::runtime_error("cannot write fixture");
}

void writeMovie(const QString& path, const MovieWriter::Options& options)
{
    // The level holds for the whole process, so later tests also lose FFmpeg's warnings.
    av_log_set_level(AV_LOG_ERROR);
    MovieWriter::write(path, options);
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture");
}

void writeTruncatedCopy(const QString& source, const QString& path, qint64 length)
{
    // A length beyond the end copies the whole source.
    writeBytes(path, readAll(source).left(length));
}

} // namespace lv::test::MediaFixtures
