/*
 * Checks the HEVC decoder that is plugged into libheif. One test decodes the same file with
 * libde265 and with the plugin and requires identical RGB bytes. The other places a Capture around
 * the decode: a picture of the announced size goes to the capture while libheif gets a tiny marker
 * image, and a picture of another size makes the decode fail. Both register the plugin first,
 * since libheif can use it only from then on.
 */
#include "support/mediafixtures.h"

#include "platform/fs/syscalls.h"
#include "platform/media/hevcdecoderplugin.h"

#include <QTemporaryDir>

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lv {
namespace {

using namespace test;

// The picture as libheif delivers it, decoded by the decoder of that id.
QByteArray decodedPixels(const QString& path, const char* decoderId)
{
    const std::shared_ptr<heif_context> context(heif_context_alloc(), heif_context_free);
    // The checks here are EXPECT, because a gtest ASSERT returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(heif_context_read_from_file(context.get(), sys::encodedPath(path).constData(), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(context.get(), &handle);
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> ownedHandle(
        handle, heif_image_handle_release);
    heif_decoding_options* options = heif_decoding_options_alloc();
    // Names the decoder, so that libheif does not choose one itself and the two calls really
    // compare different decoders.
    options->decoder_id = decoderId;
    heif_image* image = nullptr;
    const heif_error error = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options);
    heif_decoding_options_free(options);
    EXPECT_EQ(error.code, heif_error_Ok) << error.message;
    // An empty result stands for a failed decode; the caller has to rule it out before comparing.
    if (!image)
        return {};
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> ownedImage(image, heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    QByteArray pixels;
    // Rows may be padded up to the stride, so only the three bytes per pixel are copied. Padding
    // could differ between decoders that agree on the picture.
    for (int y = 0; y < height; ++y)
        pixels.append(reinterpret_cast<const char*>(plane + qsizetype(y) * stride), width * 3);
    return pixels;
}

TEST(HevcDecoderPluginTest, DecodesTheSamePixelsAsLibheifsOwnDecoder)
{
    HevcDecoderPlugin::ensureRegistered();
    QTemporaryDir dir;
    const std::pair<int, QByteArray> cases[] = {
        {6, MediaFixtures::displayP3Profile()}, // colour from an ICC profile
        {1, {}},                                // colour from an nclx description
    };
    for (const auto& [orientation, icc] : cases) {
        SCOPED_TRACE(orientation);
        const QString path = dir.filePath(QStringLiteral("p%1.heic").arg(orientation));
        // Neither 330 nor 250 is a multiple of 8, the smallest HEVC coding block, so the coded
        // picture is larger than the shown one and the plugin's cropping is compared too.
        MediaFixtures::writeHeic(path, {330, 250}, orientation, icc);
        const QByteArray reference = decodedPixels(path, "libde265");
        const QByteArray ours = decodedPixels(path, HevcDecoderPlugin::id());
        // Two failed decodes would both be empty and compare equal.
        ASSERT_FALSE(reference.isEmpty());
        // Compared inside EXPECT_TRUE, so a mismatch does not print two arrays of 247,500 bytes
        // each.
        EXPECT_TRUE(ours == reference);
    }
}

struct CaptureCase {
    const char* name;
    // Either way round counts as a match: 64x96 also keeps the 96x64 picture.
    QSize shown; // what the capture is told the file shows
    bool kept;
};

// A kept picture leaves libheif only the marker; a picture of another size,
// as a grid's tile is, fails the decode and is never replaced by a marker.
TEST(HevcDecoderPluginTest, ACaptureKeepsOnlyAPictureOfTheShownSize)
{
    ASSERT_TRUE(HevcDecoderPlugin::ensureRegistered());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.heic"));
    MediaFixtures::writeHeic(path, {96, 64});
    const std::shared_ptr<heif_context> context(heif_context_alloc(), heif_context_free);
    ASSERT_EQ(heif_context_read_from_file(context.get(), sys::encodedPath(path).constData(), nullptr).code, heif_error_Ok);
    heif_image_handle* rawHandle = nullptr;
    heif_context_get_primary_image_handle(context.get(), &rawHandle);
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                         heif_image_handle_release);
    const auto decode = [&] {
        heif_image* image = nullptr;
        // Undefined colour space and chroma ask for the picture as decoded, without conversion, so
        // the Y plane can be examined. Null options name no decoder, so the test also relies on
        // libheif picking the plugin by itself.
        heif_decode_image(handle.get(), &image, heif_colorspace_undefined, heif_chroma_undefined, nullptr);
        return std::unique_ptr<heif_image, decltype(&heif_image_release)>(image, heif_image_release);
    };
    const CaptureCase cases[] = {
        {"as stored", {96, 64}, true},
        {"turned", {64, 96}, true},
        {"a tile of a larger picture", {512, 512}, false},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before the decode starts. It ends with the loop body, so each row has its own
        // capture and none is left for the last check of the test.
        HevcDecoderPlugin::Capture capture(c.shown);
        const auto image = decode();
        const std::optional<HevcDecoderPlugin::Picture> picture = capture.take();
        // Guards the dereferences below; a row that keeps nothing must also have no image from
        // libheif.
        ASSERT_EQ(picture.has_value(), c.kept);
        ASSERT_EQ(image != nullptr, c.kept);
        if (!c.kept)
            continue;
        // The size as stored, also in the row that announced 64x96.
        EXPECT_EQ(picture->view.size, QSize(96, 64));
        EXPECT_EQ(picture->matrix, 6);
        EXPECT_TRUE(picture->view.fullRange);
        EXPECT_EQ(heif_image_get_width(image.get(), heif_channel_Y), 2);
        int stride = 0;
        const uint8_t* marker = heif_image_get_plane_readonly(image.get(), heif_channel_Y, &stride);
        // The marker pixel in the second column of the second row. The image is two pixels wide,
        // but its rows are still a stride apart.
        EXPECT_EQ(marker[stride + 1], HevcDecoderPlugin::markerValue(1, 1));
    }
    // Without a capture the picture goes to libheif as ever.
    EXPECT_EQ(heif_image_get_primary_width(decode().get()), 96);
}

} // namespace
} // namespace lv
