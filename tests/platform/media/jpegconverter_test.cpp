/*
 * Converts HEIC and JPEG files with JpegConverter and reads the results back with Qt to check
 * picture, profile and Exif. Most tests write a source with the fixtures or HeifWriter, convert it
 * to a destination that does not exist yet, and inspect the file. One compares the converter's
 * output with a reference sent through RGB, since a HEIC can reach the JPEG by two routes. The
 * others cover refusing to overwrite, leaving nothing after a failure, and Exif blocks that are
 * kept or dropped.
 */
#include "support/mediafixtures.h"

#include "platform/media/exifblock.h"
#include "platform/media/heiffile.h"
#include "platform/media/heifwriter.h"
#include "platform/media/jpegconverter.h"
#include "platform/media/jpegwriter.h"
#include "platform/media/mediaerror.h"
#include "platform/media/mediafile.h"
#include "platform/media/mediaformat.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace lv {
namespace {

using namespace test;

struct ConversionCase {
    const char* name;
    std::function<void(const QString&)> write;
    // The profile the JPEG must carry. It can differ from what the source held: a HEIC with only
    // an nclx description gets an sRGB profile, and a JPEG without a profile gets the fallback
    // passed to the converter.
    QByteArray expectedIcc;
    // False when the fallback had to be used.
    bool sourceHadColorSpace;
};

struct CaseFiles {
    QString source;
    QString destination;
};

// A source and a destination path of its own for each case of a table.
CaseFiles caseFiles(const QTemporaryDir& dir, int index)
{
    // The source has no extension, so its format has to be found from the contents. The index must
    // be new for each case, because the converter refuses a destination that exists.
    return {dir.filePath(QStringLiteral("s%1").arg(index)), dir.filePath(QStringLiteral("d%1.jpg").arg(index))};
}

// The converted file keeps the source's Exif, turned upright.
void expectUprightExif(const QString& jpeg)
{
    const QByteArray exif = ExifBlock::readFromFile(jpeg);
    // The pixels are already turned, so an orientation other than 1 would make a viewer turn them
    // a second time.
    EXPECT_EQ(ExifBlock::orientation(exif), 1);
    EXPECT_EQ(ExifBlock::dateTimeOriginal(exif), QStringLiteral("2021:06:14 09:30:05"));
}

TEST(JpegConverterTest, WritesAnUprightJpegWithTheSourceProfileAndExifOrientationOne)
{
    const QByteArray p3 = MediaFixtures::displayP3Profile();
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    // The profile-less JPEG is the one row that reports no colour space of its own; its Display P3
    // result comes from the argument to convert.
    const ConversionCase cases[] = {
        {"heic turned, with icc", [](auto& p) { MediaFixtures::writeHeic(p, {96, 64}, 6); }, p3, true},
        {"heic turned 180, with icc", [](auto& p) { MediaFixtures::writeHeic(p, {96, 64}, 3); }, p3, true},
        {"heic with nclx only", [](auto& p) { MediaFixtures::writeHeic(p, {96, 64}, 8, {}); }, srgb, true},
        {"jpeg turned by exif", [](auto& p) { MediaFixtures::writeJpeg(p, {96, 64}, 6); }, p3, false},
        // Quarter turns and mirrors must keep the source's profile.
        {"jpeg exif 5 with icc", [&](auto& p) { MediaFixtures::writeJpeg(p, {96, 64}, 5, MediaFixtures::sampleDate(), srgb); }, srgb, true},
        {"jpeg exif 7 with icc", [&](auto& p) { MediaFixtures::writeJpeg(p, {96, 64}, 7, MediaFixtures::sampleDate(), srgb); }, srgb, true},
        {"jpeg exif 8 with icc", [&](auto& p) { MediaFixtures::writeJpeg(p, {96, 64}, 8, MediaFixtures::sampleDate(), srgb); }, srgb, true},
    };
    QTemporaryDir dir;
    int index = 0;
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [source, destination] = caseFiles(dir, index++);
        c.write(source);
        const auto result = JpegConverter::convert(source, destination, 0.85, QColorSpace(QColorSpace::DisplayP3));
        EXPECT_EQ(result.sourceHadColorSpace, c.sourceHadColorSpace);
        EXPECT_FALSE(result.exifLeftOut);
        // Stops the test if the output is not a JPEG, since the picture checks below would then
        // say little about the cause.
        ASSERT_EQ(detectMediaFormat(MediaFile::open(destination)), MediaFormat::jpeg);
        QImageReader reader(destination);
        // Applies the Exif orientation as a viewer would. Pixels that were turned but kept a tag
        // of 6 would come out wrong here, and pixels left unturned with that tag are caught by the
        // Exif check at the end.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        EXPECT_EQ(image.size(), QSize(96, 64));
        EXPECT_TRUE(MediaFixtures::looksUpright(image));
        EXPECT_EQ(image.colorSpace().iccProfile(), c.expectedIcc);
        expectUprightExif(destination);
    }
}

// Smooth colour all over, so that a wrong matrix, range or turn shows
// everywhere and not only at edges.
QImage gradient(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The channels run in different directions, red to the right, green upwards and blue
            // along the diagonal, so swapped or mirrored axes change the colours. At 96x64 the
            // first pixel is (30, 220, 40) and the last (227, 33, 207), clear of 0 and 255, so
            // clipping does not hide an error.
            const int r = 30 + 200 * x / size.width();
            const int g = 220 - 190 * y / size.height();
            image.setPixelColor(x, y, QColor(r, g, 40 + 170 * (x + y) / (size.width() + size.height())));
        }
    }
    return image;
}

// The largest per-channel difference of the two pictures' 4x4 block means:
// both are lossy, so single pixels may differ more near sharp changes.
int blockDifference(const QImage& a, const QImage& b)
{
    // Both pictures must have the same size: the loops run over the first and read the second at
    // the same positions. The conversion to three bytes a pixel is what makes the index x * 3 +
    // channel valid.
    const QImage left = a.convertToFormat(QImage::Format_RGB888);
    const QImage right = b.convertToFormat(QImage::Format_RGB888);
    int largest = 0;
    // Only whole blocks are compared. Of a 101x67 picture the last column and the last three rows
    // are left out.
    for (int top = 0; top + 4 <= left.height(); top += 4) {
        for (int leftEdge = 0; leftEdge + 4 <= left.width(); leftEdge += 4) {
            for (int channel = 0; channel < 3; ++channel) {
                // Differences are added with their signs, so noise in both directions cancels
                // within a block while a shift of the whole block remains.
                int sum = 0;
                for (int y = top; y < top + 4; ++y) {
                    for (int x = leftEdge; x < leftEdge + 4; ++x)
                        sum += left.constScanLine(y)[x * 3 + channel] - right.constScanLine(y)[x * 3 + channel];
                }
                // The division cuts off the fraction: a sum of 63 gives 3 and a sum of 64 gives 4,
                // so the limit of 3 used below admits mean differences under 4.
                largest = std::max(largest, std::abs(sum) / 16);
            }
        }
    }
    return largest;
}

QImage readJpeg(const QByteArray& bytes)
{
    return QImage::fromData(bytes, "JPEG");
}

QImage readJpeg(const QString& path)
{
    QFile file(path);
    // A file that does not open gives a null image, which the size comparison in the caller then
    // shows.
    return file.open(QIODevice::ReadOnly) ? readJpeg(file.readAll()) : QImage();
}

struct StorageCase {
    const char* name;
    QSize size; // as stored
    int orientation;
    // Chroma subsampling in the encoder's notation, "420" or "444".
    QByteArray chroma;
    int bitDepth;
    int matrix;
    bool fullRange;
    bool withIcc; // else described by nclx, which the encoder then follows
    // Whether the decoder is expected to hand out planes for the JPEG directly. When false, the
    // converter has to go through RGB.
    bool storedAsJpegPlanes;
};

// Planes a JPEG can hold go in as they are; the picture must come out as
// the RGB route made it, whichever route the file takes.
TEST(JpegConverterTest, EveryStorageOfAHeicConvertsToTheSamePicture)
{
    // The rows vary storage one or two properties at a time. Turns and mirrors, studio range and
    // matrix 5 still count as planes a JPEG can hold; 4:4:4, odd sizes, matrix 1 and 10 bits do
    // not.
    const StorageCase cases[] = {
        {"full range, icc", {96, 64}, 1, "420", 8, 6, true, true, true},
        {"full range, nclx", {96, 64}, 1, "420", 8, 6, true, false, true},
        {"studio range", {96, 64}, 1, "420", 8, 6, false, false, true},
        {"BT.470 matrix, studio range", {96, 64}, 1, "420", 8, 5, false, false, true},
        {"turned", {96, 64}, 6, "420", 8, 6, true, true, true},
        {"studio range, turned", {96, 64}, 6, "420", 8, 6, false, false, true},
        {"mirrored", {96, 64}, 2, "420", 8, 6, true, true, true},
        {"half turn", {96, 64}, 3, "420", 8, 6, true, true, true},
        {"mirrored upside down", {96, 64}, 4, "420", 8, 6, true, true, true},
        {"turned and mirrored", {96, 64}, 5, "420", 8, 6, true, true, true},
        {"turned the other way and mirrored", {96, 64}, 7, "420", 8, 6, true, true, true},
        {"turned the other way", {96, 64}, 8, "420", 8, 6, true, true, true},
        {"4:4:4", {96, 64}, 6, "444", 8, 6, true, true, false},
        // Stored padded to whole blocks and cropped back.
        {"odd width and height", {101, 67}, 1, "420", 8, 6, true, true, false},
        {"odd, studio range, turned", {101, 67}, 7, "420", 8, 6, false, false, false},
        {"BT.709 matrix", {96, 64}, 1, "420", 8, 1, true, false, false},
        {"10 bits", {96, 64}, 1, "420", 10, 6, true, true, false},
    };
    const QByteArray p3 = MediaFixtures::displayP3Profile();
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    QTemporaryDir dir;
    int index = 0;
    for (const StorageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [source, destination] = caseFiles(dir, index++);
        HeifWriter::Options options;
        options.quality = 95;
        options.orientation = c.orientation;
        // An empty profile leaves the nclx description as the only colour information.
        options.iccProfile = c.withIcc ? p3 : QByteArray();
        // The Exif block and the container state the same orientation. The converter must apply it
        // once and then reset the block, which the last check of the loop looks at.
        options.exif = ExifBlock::make(MediaFixtures::sampleDate(), c.orientation);
        options.chroma = c.chroma;
        options.bitDepth = c.bitDepth;
        options.matrix = c.matrix;
        options.fullRange = c.fullRange;
        HeifWriter::write(source, gradient(c.size), options);

        const MediaFile file = MediaFile::open(source);
        const HeifFile heif(file);
        // Pins the route. Without this check a lost plane route would go unnoticed, because the
        // RGB route gives a matching picture.
        EXPECT_EQ(heif.decodeJpegPlanes().has_value(), c.storedAsJpegPlanes);
        // The reference: decoded to RGB, then encoded at the same quality as the converter uses
        // below, so that both pictures carry similar JPEG losses.
        const QImage throughRgb = readJpeg(JpegWriter::encode(heif.decode({}), 0.85, {}));

        EXPECT_TRUE(JpegConverter::convert(source, destination, 0.85).sourceHadColorSpace);
        const QImage converted = readJpeg(destination);
        // Also catches a route that forgets a quarter turn, as 96x64 would then meet 64x96. It
        // must hold before the blocks are compared.
        ASSERT_EQ(converted.size(), throughRgb.size());
        EXPECT_LE(blockDifference(converted, throughRgb), 3);
        // A source described by nclx still gets a profile in the JPEG, the sRGB one, and counts as
        // having a colour space of its own.
        EXPECT_EQ(converted.colorSpace().iccProfile(), c.withIcc ? p3 : srgb);
        expectUprightExif(destination);
    }
}

TEST(JpegConverterTest, NeverReplacesAnExistingFileAndLeavesNothingAfterAFailure)
{
    QTemporaryDir dir;
    const QString heic = dir.filePath(QStringLiteral("a.heic"));
    MediaFixtures::writeHeic(heic);
    const QString existing = dir.filePath(QStringLiteral("existing.jpg"));
    MediaFixtures::writeBytes(existing, "keep");
    try {
        JpegConverter::convert(heic, existing, 0.85);
        // Returns from the test, as the existing file would no longer be worth reading.
        FAIL() << "converted over an existing file";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.code(), MediaError::unwritable);
        ASSERT_TRUE(error.underlying());
        // The cause must be the refusal to create an existing file, not some other write error.
        EXPECT_TRUE(error.underlying()->isPosix(EEXIST));
    }
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Refusing is not enough: the old contents must also be untouched, which rules out truncating
    // the file before the check.
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));

    const QString text = dir.filePath(QStringLiteral("text.heic"));
    MediaFixtures::writeBytes(text, "not an image at all");
    const QString destination = dir.filePath(QStringLiteral("out.jpg"));
    // The source is not an image, so this failure comes from reading; the destination must not
    // appear even as an empty file.
    EXPECT_THROW(JpegConverter::convert(text, destination, 0.85), MediaError);
    EXPECT_FALSE(QFile::exists(destination));
}

TEST(JpegConverterTest, KeepsTheExifBlockByteForByteButForTheOrientation)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("camera.heic"));
    const QByteArray exif = MediaFixtures::exifWithMakerNote(6);
    MediaFixtures::writeHeicWithExif(source, exif);
    const QString destination = dir.filePath(QStringLiteral("camera.jpg"));
    EXPECT_FALSE(JpegConverter::convert(source, destination, 0.85).exifLeftOut);
    // What the JPEG carries is the source block with one value changed.
    QFile jpeg(destination);
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    // Looks for the whole block in one piece. The block has a maker note, which a rewrite of the
    // Exif data could move or drop.
    EXPECT_TRUE(jpeg.readAll().contains(*ExifBlock::withOrientationReset(exif)));
}

TEST(JpegConverterTest, AnExifBlockThatCannotBeKeptIsLeftOutAndSaidSo)
{
    // Starts like a little-endian TIFF, but its IFD0 offset of 0x7FFFFFF0 lies far beyond the 16
    // bytes.
    const QByteArray unparseable("II*\0\xF0\xFF\xFF\x7F garbage", 16);
    // Beyond what is read of any metadata block.
    const QByteArray oversized = MediaFixtures::exifWithMakerNote(6) + QByteArray(5 * 1024 * 1024, '\0');
    for (const QByteArray& exif : {unparseable, oversized}) {
        // A new directory each time, so both rounds can use the same names without meeting the
        // first round's destination.
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("odd.heic"));
        MediaFixtures::writeHeicWithExif(source, exif);
        const QString destination = dir.filePath(QStringLiteral("odd.jpg"));
        // The conversion itself succeeds; the lost block is reported in the result instead of
        // being thrown as an error.
        EXPECT_TRUE(JpegConverter::convert(source, destination, 0.85).exifLeftOut) << exif.size();
        QImageReader reader(destination);
        reader.setAutoTransform(true);
        // The output carries no Exif, so the reader has no orientation to apply and the pixels
        // must have been turned already.
        EXPECT_TRUE(MediaFixtures::looksUpright(reader.read()));
        EXPECT_TRUE(ExifBlock::readFromFile(destination).isEmpty());
    }
}

} // namespace
} // namespace lv
