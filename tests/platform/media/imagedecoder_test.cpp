/*
 * Decodes pictures and movie posters through ImageDecoder and checks size, turn, colour profile
 * and the source of the pixels. The fixtures write a picture that is upright once its orientation
 * is applied, so a test can compare the size and then ask looksUpright. Movies hold a different
 * picture and are judged by their darkest corner. The HEIC tests also cover the choice between the
 * embedded thumbnail and the primary image, by the size of the result or by the pixel count that
 * decodedPixels reports.
 */
#include "support/mediafixtures.h"

#include "platform/media/heifwriter.h"
#include "platform/media/imagedecoder.h"
#include "platform/media/mediafile.h"

#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

using namespace test;

struct DecodeCase {
    const char* name;
    const char* fileName;
    std::function<void(const QString&)> write;
    // An empty size asks for the whole picture. The third member, where given, is the fast flag,
    // which accepts a thumbnail smaller than the target.
    ImageTarget target;
    // The size after turning and scaling. Shown 96x64, a fit into 48x48 scales by 0.5 to 48x32,
    // while a fill scales by 48/64 to 72x48. The 160x96 movie is shown as 96x160, so fitting it
    // scales by 0.3, and 28.8 rounds to 29.
    QSize expectedSize;
};

TEST(ImageDecoderTest, DecodesEveryFormatUprightAtTheTargetSize)
{
    MovieWriter::Options turnedMovie;
    turnedMovie.size = {160, 96};
    turnedMovie.rotationDegrees = 90;
    // The .heic that holds a JPEG makes sure the contents decide the format and not the file name.
    // The PNG with a 500x500 target keeps its 96x64, as targets only ever shrink a picture.
    const DecodeCase cases[] = {
        {"jpeg full size", "a.jpg", [](auto& p) { MediaFixtures::writeJpeg(p); }, {}, {96, 64}},
        {"jpeg turned by exif, fit", "b.jpg", [](auto& p) { MediaFixtures::writeJpeg(p, {96, 64}, 6); },
         {{48, 48}, ContentMode::aspectFit}, {48, 32}},
        {"jpeg exif 8, fill", "c.jpg", [](auto& p) { MediaFixtures::writeJpeg(p, {96, 64}, 8); },
         {{48, 48}, ContentMode::aspectFill}, {72, 48}},
        {"png never upscaled", "d.png", [](auto& p) { MediaFixtures::uprightPicture().save(p, "PNG"); },
         {{500, 500}, ContentMode::aspectFit}, {96, 64}},
        {"webp", "e.webp", [](auto& p) { MediaFixtures::uprightPicture().save(p, "WEBP", 100); },
         {{48, 48}, ContentMode::aspectFit}, {48, 32}},
        {"tiff", "f.tif", [](auto& p) { MediaFixtures::uprightPicture().save(p, "TIFF"); }, {}, {96, 64}},
        {"heic turned by irot", "g.heic", [](auto& p) { MediaFixtures::writeHeic(p, {96, 64}, 6); },
         {{48, 48}, ContentMode::aspectFit}, {48, 32}},
        {"heic fast uses the thumbnail", "h.heic",
         [](auto& p) { MediaFixtures::writeHeic(p, {320, 240}, 3, {}, MediaFixtures::sampleDate(), 64); },
         {{300, 300}, ContentMode::aspectFit, true}, {64, 48}},
        {"a .heic that is a jpeg", "i.heic", [](auto& p) { MediaFixtures::writeJpeg(p, {96, 64}, 3); }, {}, {96, 64}},
        {"movie poster turned by its matrix", "j.mov", [&](auto& p) { MediaFixtures::writeMovie(p, turnedMovie); },
         {{48, 48}, ContentMode::aspectFit}, {29, 48}},
    };
    QTemporaryDir dir;
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.fileName));
        c.write(path);
        const QImage image = ImageDecoder::decode(path, c.target);
        EXPECT_EQ(image.size(), c.expectedSize);
        // The movie's frames do not show the fixture picture, so only the poster's size is checked
        // here; its turn has a test of its own.
        if (QString::fromLatin1(c.fileName).endsWith(QLatin1String(".mov")))
            continue;
        EXPECT_TRUE(MediaFixtures::looksUpright(image));
    }
}

TEST(ImageDecoderTest, PosterFrameIsTurnedAsTheDisplayMatrixSays)
{
    QTemporaryDir dir;
    for (const int degrees : {0, 90, 180, 270}) {
        SCOPED_TRACE(degrees);
        MovieWriter::Options options;
        options.size = {64, 32};
        options.rotationDegrees = degrees;
        const QString path = dir.filePath(QStringLiteral("m%1.mov").arg(degrees));
        MediaFixtures::writeMovie(path, options);
        const QImage image = ImageDecoder::decode(path, {});
        // Quarter turns leave a remainder of 90 and swap the sides; 0 and 180 keep them.
        EXPECT_EQ(image.size(), degrees % 180 ? QSize(32, 64) : QSize(64, 32));
        // The first frame's luma rises along x + y: the darkest corner shows where stored (0, 0) went.
        const QPoint corners[4] = {{0, 0}, {image.width() - 1, 0}, {image.width() - 1, image.height() - 1},
                                   {0, image.height() - 1}};
        // The corners are listed clockwise from the top left, so each clockwise quarter turn moves
        // the dark corner on by one: 90 degrees gives 1, the top right, and 270 gives 3, the
        // bottom left.
        int darkest = 0;
        for (int i = 1; i < 4; ++i) {
            // Strictly darker, so a picture of one even tone stays at corner 0 and fails for every
            // angle but 0.
            if (qGray(image.pixel(corners[i])) < qGray(image.pixel(corners[darkest])))
                darkest = i;
        }
        EXPECT_EQ(darkest, degrees / 90);
    }
}

TEST(ImageDecoderTest, EveryExifOrientationShowsUprightKeepingTheColourSpace)
{
    QTemporaryDir dir;
    const QByteArray p3 = MediaFixtures::displayP3Profile();
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString path = dir.filePath(QStringLiteral("o%1.jpg").arg(orientation));
        MediaFixtures::writeJpeg(path, {96, 64}, orientation, MediaFixtures::sampleDate(), p3);
        // Both the full-size and the scaled decode are tried, since turning, scaling and carrying
        // the profile over have to work together.
        for (const ImageTarget& target : {ImageTarget {}, ImageTarget {{48, 48}, ContentMode::aspectFit}}) {
            const QImage image = ImageDecoder::decode(path, target);
            EXPECT_EQ(image.size(), target.size.isEmpty() ? QSize(96, 64) : QSize(48, 32));
            EXPECT_TRUE(MediaFixtures::looksUpright(image));
            // Compared as bytes, so a profile that merely describes similar colours does not pass.
            EXPECT_EQ(image.colorSpace().iccProfile(), p3);
        }
    }
}

TEST(ImageDecoderTest, LargeCameraImagesDecodeUpToTheLayersOwnLimit)
{
    QTemporaryDir dir;
    // At four bytes a pixel this picture takes 192 million bytes, so an allocation limit below
    // that would refuse it.
    const QSize fortyEightMegapixels(8000, 6000);
    const QString jpeg = dir.filePath(QStringLiteral("big.jpg"));
    const QString png = dir.filePath(QStringLiteral("big.png"));
    MediaFixtures::writeJpeg(jpeg, fortyEightMegapixels);
    // Quality 0 asks Qt for the strongest PNG compression; the pixels are lossless either way.
    ASSERT_TRUE(MediaFixtures::uprightPicture(fortyEightMegapixels).save(png, "PNG", 0));
    for (const QString& path : {jpeg, png}) {
        SCOPED_TRACE(path.toStdString());
        const QImage image = ImageDecoder::decode(path, {});
        EXPECT_EQ(image.size(), fortyEightMegapixels);
        EXPECT_TRUE(MediaFixtures::looksUpright(image));
    }
}

TEST(ImageDecoderTest, AFastHeicRequestFallsBackToThePrimaryWhenTheThumbnailWillNotDo)
{
    QTemporaryDir dir;
    const ImageTarget fast {{300, 300}, ContentMode::aspectFit, true};
    // The thumbnail stored turned the other way than the primary.
    const QString turned = dir.filePath(QStringLiteral("turned.heic"));
    HeifWriter::Options options;
    options.orientation = 6;
    options.thumbnailSize = 64;
    options.thumbnailOrientation = 1;
    // The pixels are passed as stored, before orientation 6 is applied; shown, the picture is
    // 320x240.
    HeifWriter::write(turned, MediaFixtures::storedPicture({320, 240}, 6), options);
    const QString whole = dir.filePath(QStringLiteral("whole.heic"));
    // The options are reused, so this file differs from the one above only in the thumbnail's
    // orientation. Its thumbnail does serve, which the first check below confirms.
    options.thumbnailOrientation = 0;
    HeifWriter::write(whole, MediaFixtures::storedPicture({320, 240}, 6), options);
    // The thumbnail's coded picture is the file's last unit: its length prefix
    // made to run past the end, the thumbnail no longer decodes.
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // Searches backwards for four bytes that, read as a big-endian length, reach exactly to the
    // end of the file. In a file of 1000 bytes whose last unit has 200, that is offset 796, as
    // 1000 - 796 - 4 = 200. Starting eight bytes before the end keeps the read within the array.
    qsizetype prefix = bytes.size() - 8;
    while (prefix > 0 && qFromBigEndian<quint32>(bytes.constData() + prefix) != quint32(bytes.size() - prefix - 4))
        --prefix;
    // The search stops at 0 when nothing matches, and overwriting the start of the file would
    // damage something else.
    ASSERT_GT(prefix, 0);
    // Overwritten in place, so the file keeps its length and the positions recorded in the
    // container still hold.
    qToBigEndian<quint32>(0x7FFFFFF0, bytes.data() + prefix);
    const QString broken = dir.filePath(QStringLiteral("broken.heic"));
    MediaFixtures::writeBytes(broken, bytes);

    // Shows that the thumbnail is used when intact; otherwise the two fallbacks below would prove
    // nothing.
    EXPECT_EQ(ImageDecoder::decode(whole, fast).size(), QSize(64, 48)) << "the thumbnail serves";
    for (const QString& path : {turned, broken}) {
        SCOPED_TRACE(path.toStdString());
        const QImage image = ImageDecoder::decode(path, fast);
        // The primary's 320x240 scaled by 300/320. A decode from the thumbnail could give no more
        // than 64x48.
        EXPECT_EQ(image.size(), QSize(300, 225));
        EXPECT_TRUE(MediaFixtures::looksUpright(image));
    }
}

// A sized target the embedded thumbnail is at least as large as is decoded from
// it, fast or not; the pixels counted are those the decode holds before scaling.
TEST(ImageDecoderTest, AHeicThumbnailServesEveryTargetItCovers)
{
    QTemporaryDir dir;
    const QString withThumbnail = dir.filePath(QStringLiteral("thumbnail.heic"));
    const QString without = dir.filePath(QStringLiteral("none.heic"));
    // Shown 640x480 (stored turned), with a 160x120 thumbnail.
    MediaFixtures::writeHeic(withThumbnail, {640, 480}, 6, MediaFixtures::displayP3Profile(),
                             MediaFixtures::sampleDate(), 160);
    MediaFixtures::writeHeic(without, {640, 480}, 6);
    constexpr qint64 thumbnail = 160 * 120;
    constexpr qint64 primary = 640 * 480;
    struct Case {
        const char* name;
        ImageTarget target;
        // What decodedPixels should report: 19,200 for the thumbnail or 307,200 for the primary,
        // whatever the final size.
        qint64 pixelsWithThumbnail;
        QSize size;
    };
    // The thumbnail is 160x120. Filling 160x160 scales the picture to 213x160, wider than the
    // thumbnail, so the primary is needed although the target itself is only 160 wide. The fast
    // row takes the thumbnail even though a 300x225 result was asked for, and it is not enlarged.
    const Case cases[] = {
        {"fast, any size", {{300, 300}, ContentMode::aspectFit, true}, thumbnail, {160, 120}},
        {"fits inside", {{100, 100}, ContentMode::aspectFit, false}, thumbnail, {100, 75}},
        {"exactly its size", {{160, 120}, ContentMode::aspectFit, false}, thumbnail, {160, 120}},
        {"fills past it", {{160, 160}, ContentMode::aspectFill, false}, primary, {213, 160}},
        {"larger", {{300, 300}, ContentMode::aspectFit, false}, primary, {300, 225}},
        {"full size", {}, primary, {640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageDecoder::decodedPixels(MediaFile::open(withThumbnail), c.target), c.pixelsWithThumbnail);
        const QImage image = ImageDecoder::decode(withThumbnail, c.target);
        EXPECT_EQ(image.size(), c.size);
        EXPECT_TRUE(MediaFixtures::looksUpright(image));
        // Without a thumbnail every target, the fast one included, costs a decode of the primary.
        EXPECT_EQ(ImageDecoder::decodedPixels(MediaFile::open(without), c.target), primary);
    }
    const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    MediaFixtures::writeJpeg(jpeg, {640, 480});
    EXPECT_EQ(ImageDecoder::decodedPixels(MediaFile::open(jpeg), {}), 0) << "only HEIF pictures decode whole";
}

} // namespace
} // namespace lv
