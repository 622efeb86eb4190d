#include "platform/media/moviewriter.h"

#include "platform/media/avinput.h"
#include "platform/media/avpointers.h"
#include "platform/media/mediaerror.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace lv {

namespace {

struct OutputFree {
    void operator()(AVFormatContext* context) const
    {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

const AVCodec* encoderFor(MovieWriter::Codec codec)
{
    return avcodec_find_encoder_by_name(codec == MovieWriter::Codec::hevc ? "libx265" : "libx264");
}

const char* muxerName(VideoContainer container)
{
    switch (container) {
    case VideoContainer::mpeg4:
        return "mp4";
    case VideoContainer::m4v:
        return "ipod";
    case VideoContainer::quickTime:
        break;
    }
    return "mov";
}

void check(int result, const char* what, const QString& path)
{
    if (result < 0)
        raiseAvError(result, MediaError::encodingFailed, QString::fromUtf8(what), path);
}

void fillFrame(AVFrame* frame, int index)
{
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = uint8_t(x + y + index * 3);
    }
    for (int y = 0; y < frame->height / 2; ++y) {
        for (int x = 0; x < frame->width / 2; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + y + index * 2);
            frame->data[2][y * frame->linesize[2] + x] = uint8_t(64 + x + index * 5);
        }
    }
}

class Encoding {
public:
    Encoding(const QString& path, const MovieWriter::Options& options)
        : m_path(path)
    {
        const QByteArray encodedPath = QFile::encodeName(path);
        AVFormatContext* raw = nullptr;
        check(avformat_alloc_output_context2(&raw, nullptr, muxerName(options.container), encodedPath.constData()),
              "The muxer cannot start", path);
        m_output.reset(raw);
        openEncoder(options);
        addStream(options);
        check(avio_open(&m_output->pb, encodedPath.constData(), AVIO_FLAG_WRITE), "The movie cannot be opened", path);
        check(avformat_write_header(m_output.get(), nullptr), "The movie header cannot be written", path);
    }

    void encodeAll(const MovieWriter::Options& options)
    {
        AvFramePtr frame(av_frame_alloc());
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = options.size.width();
        frame->height = options.size.height();
        check(av_frame_get_buffer(frame.get(), 0), "No frame buffer", m_path);
        const int count = std::max(1, int(options.seconds * options.frameRate));
        for (int i = 0; i < count; ++i) {
            check(av_frame_make_writable(frame.get()), "No frame buffer", m_path);
            fillFrame(frame.get(), i);
            frame->pts = i;
            send(frame.get());
        }
        send(nullptr);
        check(av_write_trailer(m_output.get()), "The movie cannot be finished", m_path);
    }

private:
    void openEncoder(const MovieWriter::Options& options)
    {
        const AVCodec* codec = encoderFor(options.codec);
        if (!codec)
            throw MediaError(MediaError::encodingFailed, QStringLiteral("No video encoder is available."), m_path);
        m_encoder.reset(avcodec_alloc_context3(codec));
        m_encoder->width = options.size.width();
        m_encoder->height = options.size.height();
        m_encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        m_encoder->time_base = {1, options.frameRate};
        m_encoder->framerate = {options.frameRate, 1};
        m_encoder->gop_size = options.frameRate;
        m_encoder->max_b_frames = 0;
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(m_encoder->priv_data, "preset", "ultrafast", 0);
        if (options.codec == MovieWriter::Codec::hevc)
            av_opt_set(m_encoder->priv_data, "x265-params", "log-level=none", 0);
        check(avcodec_open2(m_encoder.get(), codec, nullptr), "The video encoder cannot start", m_path);
    }

    void addStream(const MovieWriter::Options& options)
    {
        m_stream = avformat_new_stream(m_output.get(), nullptr);
        avcodec_parameters_from_context(m_stream->codecpar, m_encoder.get());
        if (options.codec == MovieWriter::Codec::hevc)
            m_stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        m_stream->time_base = m_encoder->time_base;
        m_stream->avg_frame_rate = m_encoder->framerate;
        if (options.rotationDegrees != 0) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(m_stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
            av_display_rotation_set(matrix, double(options.rotationDegrees));
        }
        if (options.timecodeTrack)
            av_dict_set(&m_stream->metadata, "timecode", "00:00:00:00", 0);
        if (options.creationTime.isValid())
            av_dict_set(&m_output->metadata, "creation_time",
                        options.creationTime.toUTC().toString(Qt::ISODate).toUtf8().constData(), 0);
    }

    void send(const AVFrame* frame)
    {
        check(avcodec_send_frame(m_encoder.get(), frame), "A frame cannot be encoded", m_path);
        AvPacketPtr packet(av_packet_alloc());
        while (avcodec_receive_packet(m_encoder.get(), packet.get()) == 0) {
            av_packet_rescale_ts(packet.get(), m_encoder->time_base, m_stream->time_base);
            packet->stream_index = m_stream->index;
            check(av_interleaved_write_frame(m_output.get(), packet.get()), "A packet cannot be written", m_path);
        }
    }

    QString m_path;
    std::unique_ptr<AVFormatContext, OutputFree> m_output;
    AvCodecContextPtr m_encoder;
    AVStream* m_stream = nullptr;
};

} // namespace

bool MovieWriter::isAvailable(Codec codec)
{
    return encoderFor(codec) != nullptr;
}

void MovieWriter::write(const QString& path, const Options& options)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    const int fd = ::open(encodedPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw MediaError::io(MediaError::unwritable, errno, QStringLiteral("The movie cannot be created."), path);
    ::close(fd);
    try {
        Encoding encoding(path, options);
        encoding.encodeAll(options);
    } catch (...) {
        ::unlink(encodedPath.constData());
        throw;
    }
}

} // namespace lv
