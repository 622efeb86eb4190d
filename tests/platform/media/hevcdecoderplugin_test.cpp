#include "support/mediafixtures.h"

#include "platform/fs/syscalls.h"
#include "platform/media/hevcdecoderplugin.h"

#include <QTemporaryDir>

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <memory>

namespace lv {
namespace {

using namespace test;

// The picture as libheif delivers it, decoded by the decoder of that id.
QByteArray decodedPixels(const QString& path, const char* decoderId)
{
    const std::shared_ptr<heif_context> context(heif_context_alloc(), heif_context_free);
    EXPECT_EQ(heif_context_read_from_file(context.get(), sys::encodedPath(path).constData(), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(context.get(), &handle);
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> ownedHandle(
        handle, heif_image_handle_release);
    heif_decoding_options* options = heif_decoding_options_alloc();
    options->decoder_id = decoderId;
    heif_image* image = nullptr;
    const heif_error error = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options);
    heif_decoding_options_free(options);
    EXPECT_EQ(error.code, heif_error_Ok) << error.message;
    if (!image)
        return {};
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> ownedImage(image, heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    QByteArray pixels;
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
        MediaFixtures::writeHeic(path, {330, 250}, orientation, icc);
        const QByteArray reference = decodedPixels(path, "libde265");
        const QByteArray ours = decodedPixels(path, HevcDecoderPlugin::id());
        ASSERT_FALSE(reference.isEmpty());
        EXPECT_TRUE(ours == reference);
    }
}

} // namespace
} // namespace lv
