#include "platform/media/jpegwriter.h"

#include "platform/media/mediaerror.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace lv {

namespace {

constexpr int kMaximumApp1Payload = 65533;
const QByteArray kExifHeader("Exif\0\0", 6);

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void exitWithJump(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Plain C-style so that no destructor is skipped by the error jump.
bool compress(const QImage& rgb, int quality, const QByteArray& icc, const QByteArray& app1, unsigned char** buffer,
              unsigned long* size, char* message)
{
    jpeg_compress_struct info {};
    ErrorManager manager {};
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = exitWithJump;
    if (setjmp(manager.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", manager.message);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (!app1.isEmpty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()), unsigned(app1.size()));
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

bool JpegWriter::fitsExif(const QByteArray& exif)
{
    return exif.size() + kExifHeader.size() <= kMaximumApp1Payload;
}

QByteArray JpegWriter::encode(const QImage& image, double quality, const Metadata& metadata)
{
    if (image.isNull())
        throw MediaError(MediaError::encodingFailed, QStringLiteral("There is no image to encode."));
    const double clamped = std::isnan(quality) ? 1.0 : std::max(0.0, std::min(quality, 1.0));
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (!fitsExif(metadata.exif))
        throw MediaError(MediaError::encodingFailed, QStringLiteral("The Exif data is too large for a JPEG."));
    const QByteArray app1 = metadata.exif.isEmpty() ? QByteArray() : kExifHeader + metadata.exif;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = compress(rgb, int(std::lround(clamped * 100)), metadata.iccProfile, app1, &buffer, &size, message);
    QByteArray data = ok ? QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size)) : QByteArray();
    std::free(buffer);
    if (!ok)
        throw MediaError(MediaError::encodingFailed, QStringLiteral("JPEG encoding failed: %1").arg(QString::fromUtf8(message)));
    return data;
}

} // namespace lv
