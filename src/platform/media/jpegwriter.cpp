/*
 * Encodes a picture as a JPEG in memory with libjpeg. Both encode() overloads wrap their input in
 * a PixelFeed and share encodeFeed(), which prepares quality and Exif and frees the output buffer;
 * compress() drives libjpeg and calls the feed for the pixels. RgbFeed gives interleaved
 * scanlines, PlanesFeed gives blocks of YCbCr rows. A libjpeg error leaves compress() by longjmp
 * and comes out of encodeFeed() as a MediaError.
 */
#include "platform/media/jpegwriter.h"

#include "platform/media/mediaerror.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace lv {

namespace {

// A segment's 16-bit length field counts its own two bytes, which leaves 65535 - 2.
constexpr int kMaximumApp1Payload = 65533;
// The explicit length keeps the two zero bytes that belong to the header.
const QByteArray kExifHeader("Exif\0\0", 6);

struct ErrorManager {
    // Must stay the first member: exitWithJump() casts a pointer to it back to the whole
    // ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, so the message is saved first and control
// jumps back into compress().
void exitWithJump(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Hands one picture's pixels to libjpeg. Whatever needs freeing lives outside
// compress(), which the error jump leaves without running destructors.
class PixelFeed {
public:
    virtual ~PixelFeed() = default;
    virtual QSize size() const = 0;
    virtual bool raw() const = 0;
    virtual void write(jpeg_compress_struct& info) = 0;
};

class RgbFeed final : public PixelFeed {
public:
    explicit RgbFeed(const QImage& rgb) : m_rgb(rgb) {}
    QSize size() const override { return m_rgb.size(); }
    bool raw() const override { return false; }
    void write(jpeg_compress_struct& info) override
    {
        while (info.next_scanline < info.image_height) {
            // libjpeg takes non-const rows but only reads them when compressing; it also advances
            // next_scanline itself.
            JSAMPROW row = const_cast<JSAMPROW>(m_rgb.constScanLine(int(info.next_scanline)));
            jpeg_write_scanlines(&info, &row, 1);
        }
    }

private:
    const QImage& m_rgb;
};

using Table = std::array<uint8_t, 256>;

// Studio range to full: `from` becomes `to`, and steps grow by `scale`.
Table widening(int from, int to, double scale)
{
    // For luma, 235 becomes (235 - 16) * 255 / 219 = 255, while 10 would land near -7 and is
    // clamped to 0.
    Table table {};
    for (int v = 0; v < 256; ++v)
        table[size_t(v)] = uint8_t(std::clamp(int(std::lround(to + (v - from) * scale)), 0, 255));
    return table;
}

// Feeds whole iMCU rows (16 luma, 8 chroma lines) as libjpeg's raw mode wants
// them, the edges repeated out to whole blocks.
class PlanesFeed final : public PixelFeed {
public:
    explicit PlanesFeed(const YCbCr420& image)
        : m_image(image)
    {
        const int width = image.size.width();
        const int height = image.size.height();
        m_extent[0] = {width, height};
        // Odd sizes round up, so a width of 1001 has 501 chroma samples.
        m_extent[1] = m_extent[2] = {(width + 1) / 2, (height + 1) / 2};
        if (!image.fullRange) {
            m_tables[0] = widening(16, 0, 255.0 / 219);
            m_tables[1] = m_tables[2] = widening(128, 128, 255.0 / 224);
        }
        // Rows are used in place when nothing needs changing or padding.
        m_direct = image.fullRange && width % 16 == 0;
        for (int i = 0; i < 3; ++i) {
            // Rounds up to a multiple of 16: 1001 luma samples are padded to 1008 and 501 chroma
            // samples to 512, which covers the 504 libjpeg reads.
            m_padded[i] = (m_extent[i].width() + 15) / 16 * 16;
            if (!m_direct)
                m_scratch[i].resize(size_t(m_padded[i]) * kLines[i]);
        }
    }
    QSize size() const override { return m_image.size; }
    bool raw() const override { return true; }
    void write(jpeg_compress_struct& info) override
    {
        std::array<JSAMPROW, 16> rows[3];
        JSAMPARRAY planes[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
        for (int top = 0; info.next_scanline < info.image_height; top += 16) {
            for (int i = 0; i < 3; ++i) {
                const int first = i == 0 ? top : top / 2;
                for (int line = 0; line < kLines[i]; ++line)
                    rows[i][size_t(line)] = row(i, std::min(first + line, m_extent[i].height() - 1), line);
            }
            jpeg_write_raw_data(&info, planes, 16);
        }
    }

private:
    static constexpr int kLines[3] = {16, 8, 8};

    // Returns either the source row itself or a padded copy in the scratch slot for `line`, which
    // is overwritten in the next round, after libjpeg has consumed it.
    JSAMPROW row(int plane, int y, int line)
    {
        const uint8_t* source = m_image.planes[plane] + qsizetype(y) * m_image.strides[plane];
        if (m_direct)
            return const_cast<JSAMPROW>(source);
        uint8_t* target = m_scratch[plane].data() + qsizetype(line) * m_padded[plane];
        const int width = m_extent[plane].width();
        if (m_image.fullRange) {
            std::memcpy(target, source, size_t(width));
        } else {
            const Table& table = m_tables[plane];
            for (int x = 0; x < width; ++x)
                target[x] = table[source[x]];
        }
        // Repeating the last sample avoids a hard edge inside the block, which would show as
        // ringing in the visible pixels.
        std::fill(target + width, target + m_padded[plane], target[width - 1]);
        return target;
    }

    // Only a reference, so the caller's image and its planes must outlive the feed.
    const YCbCr420& m_image;
    QSize m_extent[3];
    int m_padded[3] {};
    bool m_direct = false;
    Table m_tables[3] {};
    std::vector<uint8_t> m_scratch[3];
};

// Plain C-style so that no destructor is skipped by the error jump.
bool compress(PixelFeed& feed, int quality, const QByteArray& icc, const QByteArray& app1, unsigned char** buffer,
              unsigned long* size, char* message)
{
    jpeg_compress_struct info {};
    ErrorManager manager {};
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = exitWithJump;
    // setjmp returns 0 on the first pass; an error in any later libjpeg call lands here with 1.
    if (setjmp(manager.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", manager.message);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // The buffer starts out null, so libjpeg allocates it with malloc and the caller has to free
    // it.
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(feed.size().width());
    info.image_height = JDIMENSION(feed.size().height());
    info.input_components = 3;
    // Must be set before jpeg_set_defaults(), which derives the JPEG's colour space and sampling
    // from it.
    info.in_color_space = feed.raw() ? JCS_YCbCr : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Defaults for YCbCr: 2x2 luma sampling, which raw mode's feed matches.
    info.raw_data_in = feed.raw() ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // Markers have to be written after jpeg_start_compress() and before the first row of pixels.
    if (!app1.isEmpty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()), unsigned(app1.size()));
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
    feed.write(info);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

QByteArray encodeFeed(PixelFeed& feed, double quality, const JpegWriter::Metadata& metadata)
{
    // NaN needs its own test: min and max compare false against it and would end at 0, the lowest
    // quality.
    const double clamped = std::isnan(quality) ? 1.0 : std::max(0.0, std::min(quality, 1.0));
    if (!JpegWriter::fitsExif(metadata.exif))
        throw MediaError(MediaError::encodingFailed, QStringLiteral("The Exif data is too large for a JPEG."));
    const QByteArray app1 = metadata.exif.isEmpty() ? QByteArray() : kExifHeader + metadata.exif;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = compress(feed, int(std::lround(clamped * 100)), metadata.iccProfile, app1, &buffer, &size, message);
    // The bytes are copied out before the buffer is freed, and the throw comes after the free so
    // that nothing leaks.
    QByteArray data = ok ? QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size)) : QByteArray();
    std::free(buffer);
    if (!ok)
        throw MediaError(MediaError::encodingFailed, QStringLiteral("JPEG encoding failed: %1").arg(QString::fromUtf8(message)));
    return data;
}

} // namespace

bool JpegWriter::fitsExif(const QByteArray& exif)
{
    // With the 6-byte header, the largest Exif block that fits is 65527 bytes.
    return exif.size() + kExifHeader.size() <= kMaximumApp1Payload;
}

QByteArray JpegWriter::encode(const QImage& image, double quality, const Metadata& metadata)
{
    if (image.isNull())
        throw MediaError(MediaError::encodingFailed, QStringLiteral("There is no image to encode."));
    // Gives the three bytes per pixel that compress() announces as input_components; any alpha is
    // dropped.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    RgbFeed feed(rgb);
    return encodeFeed(feed, quality, metadata);
}

QByteArray JpegWriter::encode(const YCbCr420& image, double quality, const Metadata& metadata)
{
    if (image.size.isEmpty())
        throw MediaError(MediaError::encodingFailed, QStringLiteral("There is no image to encode."));
    PlanesFeed feed(image);
    return encodeFeed(feed, quality, metadata);
}

} // namespace lv
