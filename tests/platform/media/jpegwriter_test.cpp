/*
 * Encodes planes filled with one YCbCr colour to JPEG, decodes the bytes again with Qt and
 * compares two opposite corners with the RGB colour those values stand for. The table mixes full
 * and studio range with sizes on and off the 16-pixel grid, so colour conversion, range handling
 * and edge filling are judged by decoded pixels and not by the encoder's bytes.
 */
#include "platform/media/jpegwriter.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace lv {
namespace {

struct PlanesCase {
    const char* name;
    QSize size;
    bool fullRange;
    uint8_t y, cb, cr;
    QColor expected;
};

// Planes of one colour go to the JPEG as they are, studio range widened;
// sizes off the 16-pixel grid have their edges filled out, not left to chance.
TEST(JpegWriterTest, PlanesOfOneColourComeOutAsThatColourEverywhere)
{
    const PlanesCase cases[] = {
        {"full range white", {32, 16}, true, 255, 128, 128, QColor(255, 255, 255)},
        {"studio range white", {32, 16}, false, 235, 128, 128, QColor(255, 255, 255)},
        {"studio range black", {32, 16}, false, 16, 128, 128, QColor(0, 0, 0)},
        {"studio range red", {32, 16}, false, 81, 90, 240, QColor(255, 0, 0)},
        {"full range blue, odd size", {17, 9}, true, 29, 255, 107, QColor(0, 0, 255)},
        {"studio range green, odd size", {33, 3}, false, 145, 54, 34, QColor(0, 255, 0)},
    };
    for (const PlanesCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 4:2:0 chroma has half the luma resolution, rounded up so that an odd last column or row
        // still has a sample: 17x9 luma gets 9x5 chroma, 33x3 gets 17x2.
        const int chromaWidth = (c.size.width() + 1) / 2;
        const int chromaHeight = (c.size.height() + 1) / 2;
        const std::vector<uint8_t> luma(size_t(c.size.width() * c.size.height()), c.y);
        const std::vector<uint8_t> blue(size_t(chromaWidth * chromaHeight), c.cb);
        const std::vector<uint8_t> red(size_t(chromaWidth * chromaHeight), c.cr);
        YCbCr420 planes;
        planes.size = c.size;
        planes.planes[0] = luma.data();
        planes.planes[1] = blue.data();
        planes.planes[2] = red.data();
        planes.strides[0] = c.size.width();
        planes.strides[1] = planes.strides[2] = chromaWidth;
        planes.fullRange = c.fullRange;

        const QImage image = QImage::fromData(JpegWriter::encode(planes, 0.9, {}), "JPEG");
        ASSERT_EQ(image.size(), c.size);
        // The far corner is where bad edge filling would show: at width 17, x = 16 is the first
        // column of the second 16-pixel block. The tolerance of 4 leaves room for rounding and
        // JPEG loss.
        for (const QPoint corner : {QPoint(0, 0), QPoint(c.size.width() - 1, c.size.height() - 1)}) {
            const QColor actual = image.pixelColor(corner);
            EXPECT_NEAR(actual.red(), c.expected.red(), 4) << corner.x();
            EXPECT_NEAR(actual.green(), c.expected.green(), 4) << corner.x();
            EXPECT_NEAR(actual.blue(), c.expected.blue(), 4) << corner.x();
        }
    }
}

} // namespace
} // namespace lv
