/*
 * Encodes computed pictures and a sine tone with FFmpeg and muxes them into a movie. write() first
 * claims the path by creating an empty file, then an Encoding opens it again by name, and a
 * failure removes it. The Encoding constructor prepares muxer, encoders, streams and header in
 * that order; encodeAll() may be called once after it, feeding whichever stream is behind, then
 * flushing the encoders and writing the trailer. Encoded packets reach the muxer through send(),
 * while cover art goes there directly.
 */
#include "platform/media/moviewriter.h"

#include "platform/fs/filedescriptor.h"
#include "platform/fs/syscalls.h"
#include "platform/media/avinput.h"
#include "platform/media/avpointers.h"
#include "platform/media/mediaerror.h"

#include <QBuffer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <fcntl.h>
#include <memory>

namespace lv {

namespace {

constexpr int kSampleRate = 48000;
constexpr int kPcmFrameSamples = 1024;

// Freeing the context does not close its file, so `pb` is closed first. It is still null when
// construction fails before avio_open().
struct OutputFree {
    void operator()(AVFormatContext* context) const
    {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

// Null when the linked FFmpeg lacks the encoder: isAvailable() reports that as false, and
// openVideoEncoder() throws.
const AVCodec* encoderFor(MovieWriter::Codec codec)
{
    switch (codec) {
    case MovieWriter::Codec::hevc:
        return avcodec_find_encoder_by_name("libx265");
    case MovieWriter::Codec::prores:
        return avcodec_find_encoder_by_name("prores_ks");
    case MovieWriter::Codec::h264:
        break;
    }
    return avcodec_find_encoder_by_name("libx264");
}

const char* muxerName(VideoContainer container)
{
    switch (container) {
    case VideoContainer::mpeg4:
        return "mp4";
    case VideoContainer::m4v:
        // FFmpeg's name for its M4V muxer.
        return "ipod";
    case VideoContainer::quickTime:
        break;
    }
    return "mov";
}

// FFmpeg signals failure with negative values only; positive results, which
// avformat_write_header() may return, count as success.
void check(int result, const char* what, const QString& path)
{
    if (result < 0)
        raiseAvError(result, MediaError::encodingFailed, QString::fromUtf8(what), path);
}

// `x` and `y` count samples, while linesize counts bytes, so the row is located before the cast to
// 16 bits. Values wrap at 256 in both depths, and wide samples are then shifted up to the 10-bit
// range: 255 becomes 1020, and 300 wraps to 44 and becomes 176.
void setSample(AVFrame* frame, int plane, int x, int y, int value, bool wide)
{
    uint8_t* line = frame->data[plane] + y * frame->linesize[plane];
    if (wide)
        reinterpret_cast<uint16_t*>(line)[x] = uint16_t((value & 0xFF) << 2);
    else
        line[x] = uint8_t(value);
}

// Draws gradients that depend on the frame index, so successive frames differ: the top left luma
// sample is 0 in frame 0 and 30 in frame 10.
void fillFrame(AVFrame* frame, int index)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const bool wide = format->comp[0].depth > 8;
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x)
            setSample(frame, 0, x, y, x + y + index * 3, wide);
    }
    // Rounds up, so an odd size keeps its last chroma column or row: halving 161 gives 81, not 80.
    // For 4:2:2 the height shift is 0 and chroma has full height.
    const int chromaWidth = AV_CEIL_RSHIFT(frame->width, format->log2_chroma_w);
    const int chromaHeight = AV_CEIL_RSHIFT(frame->height, format->log2_chroma_h);
    for (int y = 0; y < chromaHeight; ++y) {
        for (int x = 0; x < chromaWidth; ++x) {
            setSample(frame, 1, x, y, 128 + y + index * 2, wide);
            setSample(frame, 2, x, y, 64 + x + index * 5, wide);
        }
    }
}

// The phase follows from the absolute sample position, so the wave runs on unbroken from one frame
// to the next. Only plane 0 is filled, which suffices because the encoder is set to one channel.
// The peak is 0.1 in float and 3276 in 16-bit samples.
void fillTone(AVFrame* frame, qint64 firstSample)
{
    for (int i = 0; i < frame->nb_samples; ++i) {
        const double value = 0.1 * std::sin(2 * M_PI * 440.0 * double(firstSample + i) / kSampleRate);
        if (frame->format == AV_SAMPLE_FMT_FLTP)
            reinterpret_cast<float*>(frame->data[0])[i] = float(value);
        else
            reinterpret_cast<int16_t*>(frame->data[0])[i] = int16_t(value * 32767);
    }
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class Encoding {
public:
    // The order of steps matters. The output context must exist before the encoders, which read
    // its format flags; each encoder is opened before its stream copies the parameters; and
    // streams, tags and side data must be complete before the header is written.
    Encoding(const QString& path, const MovieWriter::Options& options)
        : m_path(path)
        , m_options(options)
    {
        const QByteArray encodedPath = sys::encodedPath(path);
        AVFormatContext* raw = nullptr;
        check(avformat_alloc_output_context2(&raw, nullptr, muxerName(options.container), encodedPath.constData()),
              "The muxer cannot start", path);
        m_output.reset(raw);
        openVideoEncoder();
        m_videoStream = addStream(m_video.get());
        describeVideoStream();
        if (options.audio != MovieWriter::Audio::none) {
            openAudioEncoder();
            m_audioStream = addStream(m_audio.get());
        }
        if (!options.coverArt.isNull())
            addCoverArt();
        check(avio_open(&m_output->pb, encodedPath.constData(), AVIO_FLAG_WRITE), "The movie cannot be opened", path);
        AVDictionary* muxerOptions = nullptr;
        // Makes the muxer move the index to the front in a second pass when the trailer is
        // written.
        if (options.indexFirst)
            av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
        const int written = avformat_write_header(m_output.get(), &muxerOptions);
        // Freed before the result is checked, because check() throws and the muxer leaves options
        // it did not use in the dictionary.
        av_dict_free(&muxerOptions);
        check(written, "The movie header cannot be written", path);
    }

    void encodeAll()
    {
        if (m_coverArtStream)
            writeCoverArt();
        // The product is truncated, but at least one frame is written: 0.01 seconds at 30 frames
        // per second gives 0.3, cut to 0 and raised to 1.
        const int frames = std::max(1, int(m_options.seconds * m_options.frameRate));
        const qint64 samples = qint64(m_options.seconds * kSampleRate);
        AvFramePtr picture = videoFrame();
        AvFramePtr sound = m_audio ? audioFrame() : nullptr;
        int frameIndex = 0;
        qint64 sampleIndex = 0;
        // Both streams advance together so that the muxer interleaves them.
        while (frameIndex < frames || (sound && sampleIndex < samples)) {
            // Compares frameIndex / frameRate with sampleIndex / kSampleRate, cross-multiplied to
            // avoid division. At 30 frames per second and 1024 samples a frame, sound goes first
            // (0 < 0 fails), then picture 0 (0 < 30720), sound again (48000 < 30720 fails), then
            // picture 1 (48000 < 61440). Once one stream is finished, the other runs on alone.
            const bool videoNext = !sound || sampleIndex >= samples
                || (frameIndex < frames && frameIndex * kSampleRate < sampleIndex * m_options.frameRate);
            if (videoNext) {
                // The encoder may still hold a reference to the previous picture's buffer. This
                // gives the frame a buffer of its own in that case, so that drawing does not alter
                // a picture still waiting to be encoded.
                check(av_frame_make_writable(picture.get()), "No frame buffer", m_path);
                fillFrame(picture.get(), frameIndex);
                // The encoder's time base is one frame, so the index itself is the timestamp; for
                // sound it is the sample position.
                picture->pts = frameIndex++;
                send(m_video.get(), m_videoStream, picture.get());
            } else {
                check(av_frame_make_writable(sound.get()), "No audio buffer", m_path);
                // The last frame may be shorter: 48000 samples make 46 frames of 1024 and one of
                // 896.
                sound->nb_samples = int(std::min<qint64>(m_audioFrameSamples, samples - sampleIndex));
                fillTone(sound.get(), sampleIndex);
                sound->pts = sampleIndex;
                sampleIndex += sound->nb_samples;
                send(m_audio.get(), m_audioStream, sound.get());
            }
        }
        // A null frame flushes the encoder. Packets it held back come out here and must be written
        // before the trailer.
        send(m_video.get(), m_videoStream, nullptr);
        if (m_audio)
            send(m_audio.get(), m_audioStream, nullptr);
        check(av_write_trailer(m_output.get()), "The movie cannot be finished", m_path);
    }

private:
    // Expects an encoder that is already open, since opening fills in parameters such as the
    // codec's extra data. The stream belongs to m_output. Its time base is only a proposal that
    // the muxer may change when writing the header.
    AVStream* addStream(const AVCodecContext* encoder)
    {
        AVStream* stream = avformat_new_stream(m_output.get(), nullptr);
        if (!stream)
            throw MediaError(MediaError::encodingFailed, QStringLiteral("Out of memory adding a stream."), m_path);
        avcodec_parameters_from_context(stream->codecpar, encoder);
        stream->time_base = encoder->time_base;
        return stream;
    }

    void openVideoEncoder()
    {
        const AVCodec* codec = encoderFor(m_options.codec);
        if (!codec)
            throw MediaError(MediaError::encodingFailed, QStringLiteral("No video encoder is available."), m_path);
        m_video.reset(avcodec_alloc_context3(codec));
        m_video->width = m_options.size.width();
        m_video->height = m_options.size.height();
        m_video->pix_fmt = m_options.codec == MovieWriter::Codec::prores ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
        m_video->time_base = {1, m_options.frameRate};
        m_video->framerate = {m_options.frameRate, 1};
        // Counted in frames, so a key frame comes at least once a second.
        m_video->gop_size = m_options.frameRate;
        m_video->max_b_frames = m_options.bFrames ? 2 : 0;
        // Formats with this flag store the codec headers once for the whole file instead of in the
        // packets. Like the options below, the flag has to be set before avcodec_open2().
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (m_options.codec != MovieWriter::Codec::prores)
            av_opt_set(m_video->priv_data, "preset", m_options.bFrames ? "veryfast" : "ultrafast", 0);
        if (m_options.codec == MovieWriter::Codec::hevc)
            av_opt_set(m_video->priv_data, "x265-params", "log-level=none", 0);
        check(avcodec_open2(m_video.get(), codec, nullptr), "The video encoder cannot start", m_path);
    }

    void openAudioEncoder()
    {
        const bool pcm = m_options.audio == MovieWriter::Audio::pcm;
        const AVCodec* codec = avcodec_find_encoder(pcm ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
        if (!codec)
            throw MediaError(MediaError::encodingFailed, QStringLiteral("No audio encoder is available."), m_path);
        m_audio.reset(avcodec_alloc_context3(codec));
        m_audio->sample_rate = kSampleRate;
        m_audio->sample_fmt = pcm ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&m_audio->ch_layout, 1);
        m_audio->time_base = {1, kSampleRate};
        m_audio->bit_rate = pcm ? 0 : 64000;
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            m_audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(m_audio.get(), codec, nullptr), "The audio encoder cannot start", m_path);
        // AAC dictates its frame size, whereas PCM reports 0 and accepts any, so a fixed size is
        // used for it.
        m_audioFrameSamples = m_audio->frame_size > 0 ? m_audio->frame_size : kPcmFrameSamples;
    }

    void describeVideoStream()
    {
        // Tags HEVC as hvc1, which QuickTime players expect, in place of the muxer's own choice.
        if (m_options.codec == MovieWriter::Codec::hevc)
            m_videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        m_videoStream->avg_frame_rate = m_video->framerate;
        if (m_options.rotationDegrees != 0) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(m_videoStream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
            // Takes clockwise degrees, whereas av_display_rotation_get() returns counterclockwise
            // ones, so a reader has to negate: 90 set here reads back as -90.
            av_display_rotation_set(matrix, double(m_options.rotationDegrees));
        }
        // The mov and mp4 muxers add a timecode track when they find this tag.
        if (m_options.timecodeTrack)
            av_dict_set(&m_videoStream->metadata, "timecode", "00:00:00:00", 0);
        if (m_options.creationTime.isValid())
            av_dict_set(&m_output->metadata, "creation_time",
                        m_options.creationTime.toUTC().toString(Qt::ISODate).toUtf8().constData(), 0);
    }

    // No encoder stands behind this stream, so its parameters are filled in by hand rather than
    // through addStream().
    void addCoverArt()
    {
        m_coverArtStream = avformat_new_stream(m_output.get(), nullptr);
        m_coverArtStream->disposition = AV_DISPOSITION_ATTACHED_PIC;
        m_coverArtStream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        m_coverArtStream->codecpar->codec_id = AV_CODEC_ID_PNG;
        m_coverArtStream->codecpar->width = m_options.coverArt.width();
        m_coverArtStream->codecpar->height = m_options.coverArt.height();
    }

    // An attached picture is a single packet holding the complete PNG file. It has to follow the
    // header, which the constructor has already written.
    void writeCoverArt()
    {
        const QByteArray png = pngOf(m_options.coverArt);
        AvPacketPtr packet(av_packet_alloc());
        check(av_new_packet(packet.get(), int(png.size())), "No packet buffer", m_path);
        memcpy(packet->data, png.constData(), size_t(png.size()));
        packet->stream_index = m_coverArtStream->index;
        packet->flags |= AV_PKT_FLAG_KEY;
        check(av_interleaved_write_frame(m_output.get(), packet.get()), "The cover art cannot be written", m_path);
    }

    AvFramePtr videoFrame()
    {
        AvFramePtr frame(av_frame_alloc());
        frame->format = m_video->pix_fmt;
        frame->width = m_video->width;
        frame->height = m_video->height;
        check(av_frame_get_buffer(frame.get(), 0), "No frame buffer", m_path);
        return frame;
    }

    AvFramePtr audioFrame()
    {
        AvFramePtr frame(av_frame_alloc());
        frame->format = m_audio->sample_fmt;
        frame->sample_rate = kSampleRate;
        av_channel_layout_copy(&frame->ch_layout, &m_audio->ch_layout);
        frame->nb_samples = m_audioFrameSamples;
        check(av_frame_get_buffer(frame.get(), 0), "No audio buffer", m_path);
        return frame;
    }

    // Passes one frame, or null to flush, to the encoder and writes the packets that are ready.
    // There may be none, as an encoder can hold frames back for lookahead or B-frames, or several
    // at once.
    void send(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame)
    {
        check(avcodec_send_frame(encoder, frame), "A frame cannot be encoded", m_path);
        AvPacketPtr packet(av_packet_alloc());
        while (avcodec_receive_packet(encoder, packet.get()) == 0) {
            // Converts from the encoder's time base to the one the muxer settled on: if that is
            // 1/15360, timestamp 1 at 30 frames per second becomes 512.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, ready for the
            // next round of the loop.
            check(av_interleaved_write_frame(m_output.get(), packet.get()), "A packet cannot be written", m_path);
        }
    }

    QString m_path;
    MovieWriter::Options m_options;
    // Owns the streams that the raw pointers below refer to; they become invalid when it is
    // destroyed.
    std::unique_ptr<AVFormatContext, OutputFree> m_output;
    AvCodecContextPtr m_video;
    AvCodecContextPtr m_audio;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    AVStream* m_coverArtStream = nullptr;
    int m_audioFrameSamples = 0;
};

} // namespace

bool MovieWriter::isAvailable(Codec codec)
{
    return encoderFor(codec) != nullptr;
}

void MovieWriter::write(const QString& path, const Options& options)
{
    FileDescriptor created;
    // O_EXCL makes this fail if anything exists at the path. It stands outside the try block, so
    // the cleanup can only follow a file created here.
    if (const int error = sys::openPath(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, created, 0644))
        throw MediaError::io(MediaError::unwritable, error, QStringLiteral("The movie cannot be created."), path);
    // Closed again because FFmpeg opens the file itself, by name.
    created.reset();
    try {
        Encoding encoding(path, options);
        encoding.encodeAll();
    } catch (...) {
        // The Encoding is already destroyed when the handler runs, so its file is closed before it
        // is removed.
        sys::unlinkPath(path);
        throw;
    }
}

} // namespace lv
