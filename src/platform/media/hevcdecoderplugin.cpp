/*
 * Plugs FFmpeg's HEVC decoder into libheif through a table of C callbacks. libheif creates a
 * Decoder, pushes NAL units that are gathered into one Annex B stream, then asks for the image,
 * and only at that point is the picture decoded in one go. Normally the frame's planes are copied
 * into a new heif_image. While a Capture is alive on the thread, the frame is moved into its State
 * instead and libheif gets the small marker image. The two sides meet through a thread-local
 * pointer, so a Capture has to live on the thread that decodes.
 */
#include "platform/media/hevcdecoderplugin.h"

#include "platform/media/avpointers.h"

#include <QByteArray>
#include <QThread>

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <utility>

namespace lv {

namespace {

// Above libheif's own decoder, which asks for 100.
constexpr int kPriority = 150;

heif_error ok()
{
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

heif_error failure(const char* message)
{
    return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

// libheif hands over NAL units with 4-byte length prefixes; FFmpeg reads
// parameter sets in-band from an Annex B stream.
struct Decoder {
    QByteArray annexB;
    bool strict = false;
};

// The order of the tests matters: 4:2:0 halves both directions and must be ruled out before halved
// width alone can mean 4:2:2.
heif_chroma chromaOf(const AVPixFmtDescriptor* format)
{
    if (format->nb_components == 1)
        return heif_chroma_monochrome;
    if (format->log2_chroma_w == 1 && format->log2_chroma_h == 1)
        return heif_chroma_420;
    if (format->log2_chroma_w == 1)
        return heif_chroma_422;
    return heif_chroma_444;
}

void copyPlane(const AVFrame* frame, int index, heif_image* image, heif_channel channel, int width, int height,
               int bytesPerSample)
{
    int stride = 0;
    uint8_t* target = heif_image_get_plane(image, channel, &stride);
    // Rows are copied one by one because the two libraries pad their rows independently, so the
    // strides can differ.
    for (int y = 0; y < height; ++y)
        std::memcpy(target + qsizetype(y) * stride, frame->data[index] + qsizetype(y) * frame->linesize[index],
                    size_t(width) * bytesPerSample);
}

void describeColour(const AVFrame* frame, heif_image* image)
{
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (!nclx)
        return;
    // FFmpeg's colour enums use the same code points as nclx, so plain casts carry them over.
    heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(frame->color_primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx, uint16_t(frame->color_trc));
    heif_nclx_color_profile_set_matrix_coefficients(nclx, uint16_t(frame->colorspace));
    // Only an explicit JPEG range counts as full; an unspecified range is described as studio
    // range.
    nclx->full_range_flag = frame->color_range == AVCOL_RANGE_JPEG;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_nclx_color_profile_free(nclx);
}

// Sets `out` only on success. Until then the new image belongs to this function, which releases it
// when adding a plane fails.
heif_error imageOf(const AVFrame* frame, heif_image** out)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!format || (format->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)))
        return failure("Unsupported pixel format");
    const heif_chroma chroma = chromaOf(format);
    const int depth = format->comp[0].depth;
    // Samples deeper than 8 bits take two bytes each, so a 10-bit row 1000 samples wide is 2000
    // bytes long.
    const int bytesPerSample = depth > 8 ? 2 : 1;
    heif_image* image = nullptr;
    heif_error error = heif_image_create(frame->width, frame->height,
                                         chroma == heif_chroma_monochrome ? heif_colorspace_monochrome
                                                                          : heif_colorspace_YCbCr,
                                         chroma, &image);
    if (error.code != heif_error_Ok)
        return error;
    const int planes = chroma == heif_chroma_monochrome ? 1 : 3;
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int i = 0; i < planes && error.code == heif_error_Ok; ++i) {
        // Chroma sizes round up: at 4:2:0 a width of 1001 has 501 chroma columns, and rounding
        // down would lose the last one.
        const int width = i == 0 ? frame->width : AV_CEIL_RSHIFT(frame->width, format->log2_chroma_w);
        const int height = i == 0 ? frame->height : AV_CEIL_RSHIFT(frame->height, format->log2_chroma_h);
        error = heif_image_add_plane(image, channels[i], width, height, depth);
        if (error.code == heif_error_Ok)
            copyPlane(frame, i, image, channels[i], width, height, bytesPerSample);
    }
    if (error.code != heif_error_Ok) {
        heif_image_release(image);
        return error;
    }
    describeColour(frame, image);
    *out = image;
    return ok();
}

// Decodes the whole stream as a single packet and returns its first frame, or null for any
// failure.
AvFramePtr decodePicture(const QByteArray& stream, bool strict)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec)
        return nullptr;
    AvCodecContextPtr context(avcodec_alloc_context3(codec));
    context->thread_count = QThread::idealThreadCount();
    // Frame threading works on several pictures at once and would gain nothing here, where there
    // is just one.
    context->thread_type = FF_THREAD_SLICE;
    if (strict)
        context->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    AvPacketPtr packet(av_packet_alloc());
    // The stream is copied because FFmpeg may read past the end of a packet, and av_new_packet
    // adds the padding that allows it.
    if (av_new_packet(packet.get(), int(stream.size())) < 0)
        return nullptr;
    std::memcpy(packet->data, stream.constData(), size_t(stream.size()));
    AvFramePtr frame(av_frame_alloc());
    // The null packet starts draining, so the decoder hands out the picture at once instead of
    // waiting for more input.
    if (avcodec_send_packet(context.get(), packet.get()) < 0 || avcodec_send_packet(context.get(), nullptr) < 0
        || avcodec_receive_frame(context.get(), frame.get()) < 0)
        return nullptr;
    // FFmpeg can return a frame in which it has concealed errors; that counts as a failure even
    // without strict decoding.
    if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
        return nullptr;
    return frame;
}

const char* pluginName()
{
    return "FFmpeg HEVC decoder (Lumvale)";
}

void noInitialisation()
{
}

// libheif takes the plugin with the highest value for a format; 0 means the format is not
// supported.
int supportedFormat(heif_compression_format format)
{
    return format == heif_compression_HEVC ? kPriority : 0;
}

heif_error newDecoder(void** decoder)
{
    *decoder = new Decoder;
    return ok();
}

void freeDecoder(void* decoder)
{
    delete static_cast<Decoder*>(decoder);
}

// Each call appends, so parameter sets and slices pushed separately end up in one stream. The
// bytes 00 00 00 02 AA BB become 00 00 00 01 AA BB.
heif_error pushData(void* opaque, const void* data, size_t size)
{
    auto* decoder = static_cast<Decoder*>(opaque);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The length is given because the text starts with zero bytes, where a plain C string would
    // end.
    static const QByteArray startCode("\0\0\0\1", 4);
    size_t at = 0;
    while (at + 4 <= size) {
        const size_t length = (size_t(bytes[at]) << 24) | (size_t(bytes[at + 1]) << 16) | (size_t(bytes[at + 2]) << 8)
            | bytes[at + 3];
        at += 4;
        // The loop condition guarantees at <= size here, so the subtraction cannot wrap, whereas
        // at + length might.
        if (length > size - at)
            return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, "A NAL unit runs past its data"};
        decoder->annexB.append(startCode).append(reinterpret_cast<const char*>(bytes + at), qsizetype(length));
        at += length;
    }
    return ok();
}

// Points to the State of the Capture alive on this thread, without owning it; null means ordinary
// decoding.
thread_local HevcDecoderPlugin::Capture::State* t_capture = nullptr;

// YUVJ420P has the same layout as YUV420P and differs only in implying full range.
bool isEightBit420(const AVFrame* frame)
{
    return frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P;
}

// The four samples all differ (0 1 above 2 3), so their places afterwards tell how the image was
// turned: 1 0 above 3 2 means mirrored left to right.
heif_error markerImage(heif_image** out)
{
    heif_image* image = nullptr;
    heif_error error = heif_image_create(2, 2, heif_colorspace_monochrome, heif_chroma_monochrome, &image);
    if (error.code != heif_error_Ok)
        return error;
    error = heif_image_add_plane(image, heif_channel_Y, 2, 2, 8);
    if (error.code != heif_error_Ok) {
        heif_image_release(image);
        return error;
    }
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_Y, &stride);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x)
            plane[y * stride + x] = uint8_t(HevcDecoderPlugin::markerValue(x, y));
    }
    *out = image;
    return ok();
}

// The view points into the frame's own buffers, so it stays valid only as long as `owner` or a
// copy of it is held.
HevcDecoderPlugin::Picture pictureOf(AvFramePtr frame)
{
    HevcDecoderPlugin::Picture picture;
    picture.view.size = QSize(frame->width, frame->height);
    for (int i = 0; i < 3; ++i) {
        picture.view.planes[i] = frame->data[i];
        picture.view.strides[i] = frame->linesize[i];
    }
    picture.view.fullRange = frame->format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
    picture.matrix = int(frame->colorspace);
    picture.owner = std::shared_ptr<const AVFrame>(frame.release(), [](const AVFrame* kept) {
        AVFrame* owned = const_cast<AVFrame*>(kept);
        av_frame_free(&owned);
    });
    return picture;
}

} // namespace

// Once `refused` is set it stays set, and every later picture on this Capture fails.
struct HevcDecoderPlugin::Capture::State {
    QSize shown;
    std::optional<Picture> picture;
    bool refused = false;
};

namespace {

// With 4000x3000 shown, a 4000x3000 or 3000x4000 picture is accepted, since the stream may store
// it before a quarter turn.
heif_error keep(AvFramePtr frame, heif_image** out)
{
    HevcDecoderPlugin::Capture::State& state = *t_capture;
    const QSize size(frame->width, frame->height);
    if (state.picture || state.refused || !isEightBit420(frame.get())
        || (size != state.shown && size != state.shown.transposed())) {
        // A picture kept earlier is dropped too, so that take() cannot pass off one tile of a grid
        // as the whole image.
        state.picture.reset();
        state.refused = true;
        return failure("The picture is not one the capture keeps");
    }
    state.picture = pictureOf(std::move(frame));
    return markerImage(out);
}

heif_error decodeImage(void* opaque, heif_image** out)
{
    const auto* decoder = static_cast<Decoder*>(opaque);
    AvFramePtr frame = decodePicture(decoder->annexB, decoder->strict);
    if (!frame)
        return failure("The HEVC picture cannot be decoded");
    if (t_capture)
        return keep(std::move(frame), out);
    return imageOf(frame.get(), out);
}

void setStrictDecoding(void* opaque, int flag)
{
    static_cast<Decoder*>(opaque)->strict = flag != 0;
}

// The entries are positional and must follow the field order of heif_decoder_plugin;
// noInitialisation fills both the init and the deinit slot.
const heif_decoder_plugin kPlugin = {
    3, pluginName, noInitialisation, noInitialisation, supportedFormat, newDecoder, freeDecoder, pushData,
    decodeImage, setStrictDecoding, "lumvale-ffmpeg-hevc",
};

} // namespace

bool HevcDecoderPlugin::ensureRegistered()
{
    // A function-local static runs its initialiser once even when threads race here, and the
    // answer is remembered, including false.
    static const bool registered = [] {
        if (!avcodec_find_decoder(AV_CODEC_ID_HEVC))
            return false;
        heif_register_decoder_plugin(&kPlugin);
        return true;
    }();
    return registered;
}

const char* HevcDecoderPlugin::id()
{
    return kPlugin.id_name;
}

// Captures do not nest on a thread: the destructor clears the pointer and does not restore an
// earlier one.
HevcDecoderPlugin::Capture::Capture(QSize shown)
    : m_state(std::make_unique<State>(State {shown, std::nullopt, false}))
{
    t_capture = m_state.get();
}

HevcDecoderPlugin::Capture::~Capture()
{
    t_capture = nullptr;
}

// Leaves nothing behind, so a second call returns nullopt unless another picture was kept in
// between.
std::optional<HevcDecoderPlugin::Picture> HevcDecoderPlugin::Capture::take()
{
    return std::exchange(m_state->picture, std::nullopt);
}

} // namespace lv
