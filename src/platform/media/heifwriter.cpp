/*
 * Encodes a QImage as an HEVC-compressed HEIF file with libheif. write() configures an encoder,
 * describes the colours, encodes the primary image and attaches the optional thumbnail and Exif to
 * its handle. The finished container is first collected in memory and then passed to
 * writeNewFile(), so when a checked libheif call fails, the exception comes before the path is
 * touched. The same encoder and options object serve the primary image and the thumbnail, so the
 * order in which the options change matters.
 */
#include "platform/media/heifwriter.h"

#include "platform/media/mediaerror.h"
#include "platform/media/newfile.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace lv {

namespace {

void check(const heif_error& error)
{
    if (error.code != heif_error_Ok)
        throw MediaError(MediaError::encodingFailed,
                         QStringLiteral("HEIF encoding failed: %1").arg(QString::fromUtf8(error.message)));
}

heif_error collect(heif_context*, const void* data, size_t size, void* userdata)
{
    // libheif may deliver the file in several pieces, so each one is appended to the array that
    // write() passes as user data.
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

void copyRows(const QImage& rgb, uint8_t* plane, int stride)
{
    // Copied row by row because QImage and libheif each pad their rows in their own way, so the
    // strides can differ.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
}

// Ten-bit samples, little-endian, that hold the eight-bit ones scaled up.
void copyRowsWidened(const QImage& rgb, uint8_t* plane, int stride)
{
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* source = rgb.constScanLine(y);
        auto* target = reinterpret_cast<uint16_t*>(plane + qsizetype(y) * stride);
        // Three samples per pixel. The integer division rounds down: 255 becomes 1023, and 128
        // becomes 130944 / 255 = 513.
        for (int x = 0; x < rgb.width() * 3; ++x)
            target[x] = uint16_t(source[x] * 1023 / 255);
    }
}

std::shared_ptr<heif_image> toHeifImage(const QImage& source, int bitDepth)
{
    // Both copy functions count on three bytes per pixel, which this conversion ensures. Any alpha
    // channel is lost.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    const bool deep = bitDepth > 8;
    heif_image* raw = nullptr;
    check(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                            deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, &raw));
    // Takes ownership before the next check, which may throw.
    std::shared_ptr<heif_image> image(raw, heif_image_release);
    check(heif_image_add_plane(raw, heif_channel_interleaved, rgb.width(), rgb.height(), bitDepth));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    (deep ? copyRowsWidened : copyRows)(rgb, plane, stride);
    return image;
}

} // namespace

bool HeifWriter::isAvailable()
{
    // libheif can be present without an HEVC encoder, in which case write() throws encodingFailed.
    return heif_have_encoder_for_format(heif_compression_HEVC);
}

void HeifWriter::write(const QString& path, const QImage& image, const Options& options)
{
    const std::shared_ptr<heif_context> context(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder));
    const std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(rawEncoder, options.quality);
    heif_encoder_set_parameter(rawEncoder, "preset", "ultrafast");
    heif_encoder_set_parameter(rawEncoder, "chroma", options.chroma.constData());

    const auto heifImage = toHeifImage(image, options.bitDepth);
    const std::unique_ptr<heif_encoding_options, decltype(&heif_encoding_options_free)> encoding(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    // The orientation is recorded as a property of the image. The pixels are encoded the way they
    // were passed in.
    encoding->image_orientation = heif_orientation(options.orientation);
    const std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> nclx(
        heif_nclx_color_profile_alloc(), heif_nclx_color_profile_free);
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients(options.matrix);
    nclx->full_range_flag = options.fullRange ? 1 : 0;
    // The options hold just the pointer, so `nclx` has to stay alive until the thumbnail is
    // encoded too. It is set even with an ICC profile, because matrix and range also control the
    // conversion to YCbCr.
    encoding->output_nclx_profile = nclx.get();
    if (!options.iccProfile.isEmpty()) {
        check(heif_image_set_raw_color_profile(heifImage.get(), "prof", options.iccProfile.constData(),
                                               size_t(options.iccProfile.size())));
    } else {
        check(heif_image_set_nclx_color_profile(heifImage.get(), nclx.get()));
        // When this flag is set, libheif leaves the nclx profile out of the file. Here it is the
        // sole colour description, so the flag is cleared.
        encoding->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_image_handle* rawHandle = nullptr;
    check(heif_context_encode_image(context.get(), heifImage.get(), rawEncoder, encoding.get(), &rawHandle));
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                         heif_image_handle_release);
    if (options.thumbnailSize > 0) {
        // Changed after the primary image is encoded, so it affects the thumbnail alone. With 0
        // the thumbnail gets the same orientation as the primary image.
        if (options.thumbnailOrientation != 0)
            encoding->image_orientation = heif_orientation(options.thumbnailOrientation);
        heif_image_handle* thumbnail = nullptr;
        check(heif_context_encode_thumbnail(context.get(), heifImage.get(), rawHandle, rawEncoder, encoding.get(),
                                            options.thumbnailSize, &thumbnail));
        // libheif reports success but returns no handle when the image already fits within the
        // requested thumbnail size.
        if (thumbnail)
            heif_image_handle_release(thumbnail);
    }
    if (!options.exif.isEmpty())
        check(heif_context_add_exif_metadata(context.get(), rawHandle, options.exif.constData(), int(options.exif.size())));

    QByteArray bytes;
    // The 1 is the version of the heif_writer structure, not a count.
    heif_writer writer {1, collect};
    check(heif_context_write(context.get(), &writer, &bytes));
    writeNewFile(path, bytes);
}

} // namespace lv
