#include "support/mediafixtures.h"

#include "platform/media/exifblock.h"
#include "platform/media/heifwriter.h"
#include "platform/media/jpegwriter.h"
#include "platform/media/newfile.h"

#include <QColorSpace>
#include <QFile>
#include <QPainter>
#include <QTransform>

extern "C" {
#include <libavutil/log.h>
}

#include <stdexcept>

// The HEVC encoder keeps per-process tables it never frees.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}

namespace lv::test::MediaFixtures {

namespace {

const QColor kQuadrants[4] = {Qt::red, Qt::green, Qt::blue, Qt::white};

int displayRotation(int orientation)
{
    switch (orientation) {
    case 3:
        return 180;
    case 6:
        return 90;
    case 8:
        return 270;
    default:
        return 0;
    }
}

QImage storedPicture(QSize uprightSize, int orientation)
{
    return uprightPicture(uprightSize).transformed(QTransform().rotate(-displayRotation(orientation)));
}

bool near(QColor actual, QColor expected)
{
    return std::abs(actual.red() - expected.red()) < 60 && std::abs(actual.green() - expected.green()) < 60
        && std::abs(actual.blue() - expected.blue()) < 60;
}

} // namespace

QImage uprightPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    QPainter painter(&image);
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

void writeJpeg(const QString& path, QSize uprightSize, int orientation, const QDateTime& date)
{
    JpegWriter::Metadata metadata;
    metadata.exif = ExifBlock::make(date, orientation);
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

void writeMovie(const QString& path, const MovieWriter::Options& options)
{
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
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read fixture");
    writeBytes(path, file.read(length));
}

} // namespace lv::test::MediaFixtures
