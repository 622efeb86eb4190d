/*
 * Converts small generated images to JPEG and checks the pixels, colour profile, orientation tag,
 * log lines and errors that result. The fixture's convert clears the log, runs the conversion and
 * reads the file back, so fallbackLines afterwards counts only that conversion's messages. The
 * quality limits are checked directly, without converting anything.
 */
#include "pipeline/productionimageconverter.h"

#include "pipeline/exporterror.h"
#include "platform/core/logger.h"
#include "platform/media/exifblock.h"
#include "support/asynctest.h"
#include "support/mediafixtures.h"

#include <QColorSpace>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

using namespace test;

int fallbackLines()
{
    int count = 0;
    for (const LogEntry& entry : Logger::recentEntries()) {
        if (entry.category == u"ImageConverter" && entry.message.contains(u"using Display P3 fallback"))
            ++count;
    }
    return count;
}

class ProductionImageConverterTest : public ::testing::Test {
protected:
    QImage convert(const QString& source, const QString& destination)
    {
        Logger::clearRecentEntries();
        test::run(ProductionImageConverter().convertHEIC(source, destination, 0.85));
        QImageReader reader(destination);
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        // Reads the pixels as stored. With the transform on, an image that was merely tagged as
        // rotated would look upright too.
        reader.setAutoTransform(false);
        return reader.read();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

TEST_F(ProductionImageConverterTest, ARotatedHeicBecomesAnUprightJpegWithItsProfile)
{
    MediaFixtures::writeHeic(path("turned.heic"), {96, 64}, 6);
    const QImage image = convert(path("turned.heic"), path("turned.jpg"));

    EXPECT_EQ(image.size(), QSize(96, 64));
    EXPECT_TRUE(MediaFixtures::looksUpright(image));
    EXPECT_EQ(image.colorSpace().iccProfile(), MediaFixtures::displayP3Profile());
    // The source's orientation 6 must not be carried over: the pixels are already turned, and a
    // viewer obeying the tag would turn them again.
    EXPECT_EQ(ExifBlock::orientation(ExifBlock::readFromFile(path("turned.jpg"))), 1);
    EXPECT_EQ(fallbackLines(), 0);
}

TEST_F(ProductionImageConverterTest, ASourceWithoutProfileIsEncodedInDisplayP3AndSaysSo)
{
    // A JPEG with no file extension serves as the source, so the conversion cannot depend on a
    // .heic name.
    MediaFixtures::writeJpeg(path("plain"), {96, 64}, 1);
    const QImage image = convert(path("plain"), path("plain.jpg"));

    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(fallbackLines(), 1);
}

TEST_F(ProductionImageConverterTest, ASourceThatIsNoImageIsExport10NamingTheFile)
{
    MediaFixtures::writeBytes(path("notes.heic"), "not an image at all");
    try {
        test::run(ProductionImageConverter().convertHEIC(path("notes.heic"), path("notes.jpg"), 0.85));
        FAIL() << "converted text";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.code(), ExportError::undecodableImage);
        // The message carries the file name alone, not the folder it lies in.
        EXPECT_EQ(error.description(), QStringLiteral("Could not decode image at notes.heic"));
    }
    EXPECT_FALSE(QFile::exists(path("notes.jpg")));
}

TEST_F(ProductionImageConverterTest, QualityIsClampedToTheUnitRange)
{
    const struct {
        // In range stays as it is, 1.5 drops to 1 and -0.2 rises to 0. NaN compares false with
        // every bound, so it needs a result of its own, which is 1.
        double given;
        double passed;
    } cases[] = {{0.85, 0.85}, {1.5, 1}, {-0.2, 0}, {std::numeric_limits<double>::quiet_NaN(), 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ProductionImageConverter::clampedQuality(c.given), c.passed) << c.given;
}

} // namespace
} // namespace lv
