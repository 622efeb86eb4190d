/*
 * Produces an upright RGB image from the first frame the decoder delivers. posterFrame() checks
 * the size declared by the container before it sets up a decoder, then feeds packets until a frame
 * appears and checks that frame's own size. Conversion and scaling happen together in stored
 * orientation, and the display matrix is applied at the end.
 */
#include "platform/media/videoframedecoder.h"

#include "platform/media/avinput.h"
#include "platform/media/avpointers.h"
#include "platform/media/mediaerror.h"
#include "platform/media/mediafile.h"
#include "platform/media/medialimits.h"

#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>

namespace lv {

namespace {

// Clockwise rotation in whole quarter turns from the stream's display matrix.
int quarterTurns(const AVStream* stream)
{
    const auto* matrix = reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    // FFmpeg returns counterclockwise degrees, so the sign is turned; the result is NaN for a
    // matrix that yields no angle.
    const double degrees = -av_display_rotation_get(matrix);
    if (std::isnan(degrees))
        return 0;
    // Rounds to the nearest quarter and maps it to 0 to 3. The remainder of a negative number is
    // negative in C++, hence the added 4: -90 gives -1, then 3, which is 270 clockwise.
    return ((int(std::lround(degrees / 90.0)) % 4) + 4) % 4;
}

// Asks for a frame before each read, since one packet may not be enough to yield one. EAGAIN means
// the decoder wants more input; any other failure ends the search.
AvFramePtr firstFrame(AvInput& input, int streamIndex, AVCodecContext* decoder)
{
    AvPacketPtr packet(av_packet_alloc());
    AvFramePtr frame(av_frame_alloc());
    bool draining = false;
    while (true) {
        const int received = avcodec_receive_frame(decoder, frame.get());
        if (received == 0)
            return frame;
        if (received != AVERROR(EAGAIN))
            raiseAvError(received, MediaError::corrupt, QStringLiteral("No video frame could be decoded"), input.path());
        // A flushed decoder has no use for more input, so a further request ends the loop instead
        // of repeating it.
        if (draining)
            raiseAvError(AVERROR_EOF, MediaError::corrupt, QStringLiteral("No video frame could be decoded"), input.path());
        const int read = av_read_frame(input.context(), packet.get());
        if (read < 0) {
            // Any read failure counts as the end of input. The null packet makes the decoder
            // release frames it still holds, which can rescue a very short movie.
            draining = true;
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (packet->stream_index == streamIndex) {
            const int sent = avcodec_send_packet(decoder, packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                raiseAvError(sent, MediaError::corrupt, QStringLiteral("The video stream is damaged"), input.path());
        }
        // The packet is reused, so its data is released on each round, also for packets of other
        // streams.
        av_packet_unref(packet.get());
    }
}

QImage convertFrame(const AVFrame* frame, QSize size, const QString& path)
{
    SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                                        size.height(), AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler)
        throw MediaError(MediaError::unsupportedFormat, QStringLiteral("The video's pixel format is not supported."), path);
    QImage image(size, QImage::Format_RGB888);
    uint8_t* destination[4] = {image.bits(), nullptr, nullptr, nullptr};
    // Rows of a QImage are padded to 4 bytes, so the stride comes from the image: 101 pixels take
    // 303 bytes but the row has 304. Packed RGB uses only the first plane.
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, destination, strides);
    sws_freeContext(scaler);
    return image;
}

} // namespace

QImage VideoFrameDecoder::posterFrame(const MediaFile& file, const ImageTarget& target)
{
    const QString& path = file.path();
    AvInput input(file);
    const int streamIndex = input.videoStreamIndex();
    const AVStream* stream = input.context()->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw MediaError(MediaError::unsupportedFormat, QStringLiteral("The video codec is not supported."), path);
    const qint64 width = stream->codecpar->width;
    const qint64 height = stream->codecpar->height;
    if (width <= 0 || height <= 0 || width > kMaximumImageSide || height > kMaximumImageSide)
        throw MediaError(MediaError::tooLarge, QStringLiteral("The video frame size is out of range."), path);
    AvCodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    // With frame threading the decoder would take in several packets before giving out the first
    // frame.
    decoder->thread_count = 1;
    const int opened = avcodec_open2(decoder.get(), codec, nullptr);
    if (opened < 0)
        raiseAvError(opened, MediaError::corrupt, QStringLiteral("The video decoder cannot start"), path);
    const auto frame = firstFrame(input, streamIndex, decoder.get());
    // The coded data can state another size than the container did, so the limits are applied
    // again before scaling.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaximumImageSide || frame->height > kMaximumImageSide)
        throw MediaError(MediaError::corrupt, QStringLiteral("The video frame has no valid size."), path);

    const int turns = quarterTurns(stream);
    const QSize stored(frame->width, frame->height);
    const QSize displayed = turns % 2 ? stored.transposed() : stored;
    const QSize scaledDisplayed = target.scaledSize(displayed);
    // A 1920 by 1080 frame with one turn is displayed as 1080 by 1920. If the target makes that
    // 270 by 480, the frame is scaled to 480 by 270 and reaches the wanted shape when turned
    // below.
    QImage image = convertFrame(frame.get(), turns % 2 ? scaledDisplayed.transposed() : scaledDisplayed, path);
    if (turns != 0)
        image = image.transformed(QTransform().rotate(90.0 * turns));
    return image;
}

} // namespace lv
