#include "platform/media/videoremuxer.h"

#include "platform/media/avinput.h"
#include "platform/media/avpointers.h"
#include "platform/media/mediaerror.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace lv {

namespace {

// The muxer for a container; M4V falls back to the MPEG-4 muxer with the M4V
// brand when its own muxer refuses a video codec (HEVC).
struct MuxerChoice {
    const char* name;
    const char* brand;
};

bool isCopiedType(AVMediaType type)
{
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE;
}

bool canHold(const AVOutputFormat* format, const AVStream* stream)
{
    return isCopiedType(stream->codecpar->codec_type)
        && avformat_query_codec(format, stream->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1;
}

MuxerChoice chooseMuxer(VideoContainer container, const AVFormatContext* input)
{
    if (container == VideoContainer::quickTime)
        return {"mov", nullptr};
    if (container == VideoContainer::mpeg4)
        return {"mp4", nullptr};
    const AVOutputFormat* ipod = av_guess_format("ipod", nullptr, nullptr);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !canHold(ipod, stream))
            return {"mp4", "M4V "};
    }
    return {"ipod", nullptr};
}

// The output file while it is being written: created exclusively, removed
// unless the remux completes.
class PendingOutput {
public:
    explicit PendingOutput(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            throw MediaError::io(MediaError::unwritable, errno, QStringLiteral("The movie cannot be created."), path);
        ::close(fd);
    }
    ~PendingOutput()
    {
        if (m_context) {
            if (m_context->pb)
                avio_closep(&m_context->pb);
            avformat_free_context(m_context);
        }
        if (!m_completed)
            ::unlink(m_path.constData());
    }
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    AVFormatContext*& context() { return m_context; }
    const QByteArray& path() const { return m_path; }
    void complete() { m_completed = true; }

private:
    QByteArray m_path;
    AVFormatContext* m_context = nullptr;
    bool m_completed = false;
};

void copyStreamProperties(const AVStream* in, AVStream* out)
{
    avcodec_parameters_copy(out->codecpar, in->codecpar);
    out->codecpar->codec_tag = in->codecpar->codec_id == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
    out->time_base = in->time_base;
    out->avg_frame_rate = in->avg_frame_rate;
    out->r_frame_rate = in->r_frame_rate;
    out->disposition = in->disposition;
    av_dict_copy(&out->metadata, in->metadata, 0);
    for (int i = 0; i < in->nb_side_data; ++i) {
        const AVPacketSideData& side = in->side_data[i];
        uint8_t* copy = av_stream_new_side_data(out, side.type, side.size);
        if (copy)
            memcpy(copy, side.data, side.size);
    }
}

void throwIfCancelled(const VideoRemuxer::Observer& observer)
{
    if (observer.isCancelled && observer.isCancelled())
        throw CancellationError();
}

void checkWrite(int result, const AvInput& input, const VideoRemuxer::Observer& observer, const QString& destination)
{
    if (result >= 0)
        return;
    throwIfCancelled(observer);
    if (input.wasInterrupted())
        throw CancellationError();
    raiseAvError(result, MediaError::remuxFailed, QStringLiteral("The movie cannot be written"), destination);
}

} // namespace

void VideoRemuxer::remux(const QString& source, const QString& destination, VideoContainer container,
                         const Observer& observer)
{
    throwIfCancelled(observer);
    AvInput input(source, observer.isCancelled);
    input.videoStreamIndex(); // a movie without video is refused before any output exists
    PendingOutput output(destination);
    const MuxerChoice muxer = chooseMuxer(container, input.context());
    int result = avformat_alloc_output_context2(&output.context(), nullptr, muxer.name, output.path().constData());
    if (result < 0)
        raiseAvError(result, MediaError::remuxFailed, QStringLiteral("The muxer cannot start"), destination);
    AVFormatContext* out = output.context();
    out->interrupt_callback = input.context()->interrupt_callback;
    av_dict_copy(&out->metadata, input.context()->metadata, 0);
    // The muxer would otherwise stamp the source's brands on the new container.
    for (const char* key : {"major_brand", "minor_version", "compatible_brands"})
        av_dict_set(&out->metadata, key, nullptr, 0);

    std::vector<int> outputIndex(input.context()->nb_streams, -1);
    for (unsigned i = 0; i < input.context()->nb_streams; ++i) {
        const AVStream* in = input.context()->streams[i];
        if (!canHold(out->oformat, in))
            continue;
        AVStream* stream = avformat_new_stream(out, nullptr);
        if (!stream)
            throw MediaError(MediaError::remuxFailed, QStringLiteral("Out of memory adding a stream."), destination);
        copyStreamProperties(in, stream);
        outputIndex[i] = stream->index;
    }

    result = avio_open2(&out->pb, output.path().constData(), AVIO_FLAG_WRITE, &out->interrupt_callback, nullptr);
    if (result < 0)
        raiseAvError(result, MediaError::unwritable, QStringLiteral("The movie cannot be opened for writing"), destination);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "use_metadata_tags", 0);
    if (container != VideoContainer::quickTime)
        av_dict_set(&options, "write_tmcd", "0", 0);
    if (muxer.brand)
        av_dict_set(&options, "brand", muxer.brand, 0);
    result = avformat_write_header(out, &options);
    av_dict_free(&options);
    checkWrite(result, input, observer, destination);

    const double duration = input.durationSeconds();
    AvPacketPtr packet(av_packet_alloc());
    while (true) {
        throwIfCancelled(observer);
        result = av_read_frame(input.context(), packet.get());
        if (result == AVERROR_EOF)
            break;
        if (result < 0)
            checkWrite(result, input, observer, source);
        const int target = outputIndex[size_t(packet->stream_index)];
        if (target < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVRational inputBase = input.context()->streams[packet->stream_index]->time_base;
        if (observer.progress && duration > 0 && packet->pts != AV_NOPTS_VALUE)
            observer.progress(std::min(1.0, packet->pts * av_q2d(inputBase) / duration));
        av_packet_rescale_ts(packet.get(), inputBase, out->streams[target]->time_base);
        packet->stream_index = target;
        packet->pos = -1;
        checkWrite(av_interleaved_write_frame(out, packet.get()), input, observer, destination);
    }
    checkWrite(av_write_trailer(out), input, observer, destination);
    result = avio_closep(&out->pb);
    checkWrite(result, input, observer, destination);
    throwIfCancelled(observer);
    output.complete();
    if (observer.progress)
        observer.progress(1.0);
}

} // namespace lv
