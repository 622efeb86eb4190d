#include "support/mediafixtures.h"

#include "platform/media/imagedecoder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

using namespace test;

struct DecodeCase {
    const char* name;
    const char* fileName;
    std::function<void(const QString&)> write;
    ImageTarget target;
    QSize expectedSize;
};

TEST(ImageDecoderTest, DecodesEveryFormatUprightAtTheTargetSize)
{
    MovieWriter::Options turnedMovie;
    turnedMovie.size = {160, 96};
    turnedMovie.rotationDegrees = 90;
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
        EXPECT_EQ(image.size(), degrees % 180 ? QSize(32, 64) : QSize(64, 32));
        // The first frame's luma rises along x + y: the darkest corner shows where stored (0, 0) went.
        const QPoint corners[4] = {{0, 0}, {image.width() - 1, 0}, {image.width() - 1, image.height() - 1},
                                   {0, image.height() - 1}};
        int darkest = 0;
        for (int i = 1; i < 4; ++i) {
            if (qGray(image.pixel(corners[i])) < qGray(image.pixel(corners[darkest])))
                darkest = i;
        }
        EXPECT_EQ(darkest, degrees / 90);
    }
}

} // namespace
} // namespace lv
