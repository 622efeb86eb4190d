#include "support/mediafixtures.h"

#include "platform/media/exifblock.h"
#include "platform/media/jpegconverter.h"
#include "platform/media/mediaerror.h"
#include "platform/media/mediafile.h"
#include "platform/media/mediaformat.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

using namespace test;

struct ConversionCase {
    const char* name;
    std::function<void(const QString&)> write;
    QByteArray expectedIcc;
    bool sourceHadColorSpace;
};

TEST(JpegConverterTest, WritesAnUprightJpegWithTheSourceProfileAndExifOrientationOne)
{
    const QByteArray p3 = MediaFixtures::displayP3Profile();
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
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
        const QString source = dir.filePath(QStringLiteral("s%1").arg(index));
        const QString destination = dir.filePath(QStringLiteral("d%1.jpg").arg(index++));
        c.write(source);
        const auto result = JpegConverter::convert(source, destination, 0.85, QColorSpace(QColorSpace::DisplayP3));
        EXPECT_EQ(result.sourceHadColorSpace, c.sourceHadColorSpace);
        EXPECT_FALSE(result.exifLeftOut);
        ASSERT_EQ(detectMediaFormat(MediaFile::open(destination)), MediaFormat::jpeg);
        QImageReader reader(destination);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        EXPECT_EQ(image.size(), QSize(96, 64));
        EXPECT_TRUE(MediaFixtures::looksUpright(image));
        EXPECT_EQ(image.colorSpace().iccProfile(), c.expectedIcc);
        const QByteArray exif = ExifBlock::readFromFile(destination);
        EXPECT_EQ(ExifBlock::orientation(exif), 1);
        EXPECT_EQ(ExifBlock::dateTimeOriginal(exif), QStringLiteral("2021:06:14 09:30:05"));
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
        FAIL() << "converted over an existing file";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.code(), MediaError::unwritable);
        ASSERT_TRUE(error.underlying());
        EXPECT_TRUE(error.underlying()->isPosix(EEXIST));
    }
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));

    const QString text = dir.filePath(QStringLiteral("text.heic"));
    MediaFixtures::writeBytes(text, "not an image at all");
    const QString destination = dir.filePath(QStringLiteral("out.jpg"));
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
    EXPECT_TRUE(jpeg.readAll().contains(*ExifBlock::withOrientationReset(exif)));
}

TEST(JpegConverterTest, AnExifBlockThatCannotBeKeptIsLeftOutAndSaidSo)
{
    const QByteArray unparseable("II*\0\xF0\xFF\xFF\x7F garbage", 16);
    // Beyond what is read of any metadata block.
    const QByteArray oversized = MediaFixtures::exifWithMakerNote(6) + QByteArray(5 * 1024 * 1024, '\0');
    for (const QByteArray& exif : {unparseable, oversized}) {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("odd.heic"));
        MediaFixtures::writeHeicWithExif(source, exif);
        const QString destination = dir.filePath(QStringLiteral("odd.jpg"));
        EXPECT_TRUE(JpegConverter::convert(source, destination, 0.85).exifLeftOut) << exif.size();
        QImageReader reader(destination);
        reader.setAutoTransform(true);
        EXPECT_TRUE(MediaFixtures::looksUpright(reader.read()));
        EXPECT_TRUE(ExifBlock::readFromFile(destination).isEmpty());
    }
}

} // namespace
} // namespace lv
