/*
 * Copies a movie's packets unchanged from a libavformat demuxer to the muxer of the chosen
 * container. Building a Remux opens the input, creates the destination, picks the muxer, maps each
 * input stream to an output stream or to -1, and writes the header. Its run() then moves the
 * packets, compares what arrived with what the index declared, and writes the trailer. The output
 * counts as incomplete until the last step that can fail has passed, so an exception at an earlier
 * stage unwinds through PendingOutput, which deletes the file.
 */
#include "platform/media/videoremuxer.h"

#include "platform/fs/filedescriptor.h"
#include "platform/fs/syscalls.h"
#include "platform/media/avinput.h"
#include "platform/media/avpointers.h"
#include "platform/media/mediaerror.h"
#include "platform/media/mediafile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cstring>
#include <fcntl.h>
#include <vector>

namespace lv {

namespace {

// A stream may end a little before what the index declares (an edit list, a
// last partial frame): up to this share of its duration plus two of its
// packets; more is damage.
constexpr double kMissingDurationTolerance = 0.01;

// The muxer for a container; M4V falls back to the MPEG-4 muxer with the M4V
// brand when its own muxer refuses a video codec (HEVC).
struct MuxerChoice {
    const char* name;
    // Null keeps the muxer's default brand.
    const char* brand;
};

// Such a stream has the codec type video, so it must be told apart from real video before the type
// is looked at.
bool isAttachedPicture(const AVStream* stream)
{
    return stream->disposition & AV_DISPOSITION_ATTACHED_PIC;
}

bool canHold(const AVOutputFormat* format, const AVStream* stream)
{
    const AVCodecID codec = stream->codecpar->codec_id;
    // Cover art goes into the iTunes-style metadata atoms of MPEG-4, which take
    // these picture formats; the QuickTime muxer has no place for it.
    if (isAttachedPicture(stream))
        return std::strcmp(format->name, "mov") != 0
            && (codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_PNG || codec == AV_CODEC_ID_BMP);
    // Only a clear yes counts: the query gives 0 for no and a negative value when the muxer has no
    // answer, and both are taken as cannot hold.
    return avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL) == 1;
}

MuxerChoice chooseMuxer(VideoContainer container, const AVStream* video)
{
    if (container == VideoContainer::quickTime)
        return {"mov", nullptr};
    if (container == VideoContainer::mpeg4)
        return {"mp4", nullptr};
    // Only the main video decides here; addStreams tests the other streams against whichever muxer
    // was chosen. The trailing space fills the brand up to its four characters.
    if (!canHold(av_guess_format("ipod", nullptr, nullptr), video))
        return {"mp4", "M4V "};
    return {"ipod", nullptr};
}

QString describe(const AVStream* stream)
{
    const AVCodecParameters* codec = stream->codecpar;
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    // The container's tag comes first because it also names tracks that have no known codec id. A
    // timecode track at index 2 reads "data 2 (tmcd)".
    const QString name = codec->codec_tag ? QString::fromLatin1(av_fourcc_make_string(tag, codec->codec_tag))
                                          : QString::fromLatin1(avcodec_get_name(codec->codec_id));
    const char* kind = av_get_media_type_string(codec->codec_type);
    return QStringLiteral("%1 %2 (%3)").arg(QLatin1String(kind ? kind : "unknown")).arg(stream->index).arg(name.trimmed());
}

// The output file while it is being written: created exclusively, removed
// unless the remux completes.
class PendingOutput {
public:
    // O_EXCL makes this fail if the path is already taken, so an existing file is not overwritten;
    // and as a throwing constructor runs no destructor, that file is not unlinked either. The
    // descriptor is not kept: writeHeader opens the path again through libavformat.
    explicit PendingOutput(const QString& path)
        : m_path(path)
        , m_encodedPath(sys::encodedPath(path))
    {
        FileDescriptor created;
        if (const int error = sys::openPath(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, created, 0644))
            throw MediaError::io(MediaError::unwritable, error, QStringLiteral("The movie cannot be created."), path);
    }
    ~PendingOutput()
    {
        // The context is null if the muxer was never allocated, and its pb is null once run() has
        // closed it. Freeing the context does not close pb, so that comes first.
        if (m_context) {
            if (m_context->pb)
                avio_closep(&m_context->pb);
            avformat_free_context(m_context);
        }
        if (!m_completed)
            sys::unlinkPath(m_path);
    }
    // A copy would free the same context and unlink the same path a second time.
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // A reference to the pointer, so that the allocation in openOutput lands directly in the
    // member the destructor frees.
    AVFormatContext*& context() { return m_context; }
    const QByteArray& encodedPath() const { return m_encodedPath; }
    void complete() { m_completed = true; }

private:
    QString m_path;
    QByteArray m_encodedPath;
    AVFormatContext* m_context = nullptr;
    bool m_completed = false;
};

void copyStreamProperties(const AVStream* in, AVStream* out)
{
    avcodec_parameters_copy(out->codecpar, in->codecpar);
    // Must follow the parameter copy, which brings the input's tag along. That tag may not be
    // valid in the new container; 0 lets the muxer choose its own.
    out->codecpar->codec_tag = in->codecpar->codec_id == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
    // Only a wish: avformat_write_header may settle on another time base, which is why copyPackets
    // rescales every packet it writes.
    out->time_base = in->time_base;
    out->avg_frame_rate = in->avg_frame_rate;
    out->r_frame_rate = in->r_frame_rate;
    out->disposition = in->disposition;
    av_dict_copy(&out->metadata, in->metadata, 0);
    // The display matrix travels as side data, so without this loop a rotated movie would lose its
    // rotation.
    for (int i = 0; i < in->nb_side_data; ++i) {
        const AVPacketSideData& side = in->side_data[i];
        uint8_t* copy = av_stream_new_side_data(out, side.type, side.size);
        if (copy)
            memcpy(copy, side.data, side.size);
    }
}

void throwIfCancelled(const VideoRemuxer::Observer& observer)
{
    // The callback is optional, and calling an empty std::function would throw
    // std::bad_function_call.
    if (observer.isCancelled && observer.isCancelled())
        throw CancellationError();
}

// One remux: the input, the output and what has been carried so far.
class Remux {
public:
    // Members are initialized in the order of their declaration, so the input is open and its
    // video found before m_output creates the file. If a step in the body throws, the finished
    // members are still destroyed, and m_output removes the file.
    Remux(const MediaFile& source, const QString& destination, VideoContainer container,
          const VideoRemuxer::Observer& observer)
        : m_input(source, observer.isCancelled)
        , m_destination(destination)
        , m_container(container)
        , m_observer(observer)
        , m_videoIndex(m_input.videoStreamIndex()) // a movie without video is refused before any output exists
        , m_output(destination)
        , m_carried(m_input.context()->nb_streams)
        , m_outputIndex(m_input.context()->nb_streams, -1)
    {
        // The order is fixed: streams are added to an allocated muxer, and the header needs all of
        // them in place.
        openOutput(chooseMuxer(container, stream(m_videoIndex)));
        addStreams();
        writeHeader();
    }

    VideoRemuxer::Result run()
    {
        copyPackets();
        // Checked before the trailer, so damaged input fails without finishing a file that would
        // be deleted anyway.
        checkComplete();
        check(av_write_trailer(out()), m_destination);
        // Closing flushes the last buffered bytes, so a write error such as a full disk may show
        // only here. It is therefore checked before the output counts as complete.
        check(avio_closep(&out()->pb), m_destination);
        // The last chance to cancel: a request made while the trailer was written still removes
        // the file.
        throwIfCancelled(m_observer);
        m_output.complete();
        // Timestamps may end short of the declared duration, so the end is reported explicitly;
        // report() drops it if 1.0 was already reached.
        report(1.0);
        return m_result;
    }

private:
    AVFormatContext* in() const { return m_input.context(); }
    AVFormatContext* out() { return m_output.context(); }
    const AVStream* stream(int index) const { return in()->streams[index]; }

    void openOutput(const MuxerChoice& muxer)
    {
        const int result = avformat_alloc_output_context2(&m_output.context(), nullptr, muxer.name,
                                                          m_output.encodedPath().constData());
        if (result < 0)
            raiseAvError(result, MediaError::remuxFailed, QStringLiteral("The muxer cannot start"), m_destination);
        m_brand = muxer.brand;
        // Lets a cancellation interrupt blocking writes as well as reads. It must be set before
        // writeHeader passes it to avio_open2.
        out()->interrupt_callback = in()->interrupt_callback;
        av_dict_copy(&out()->metadata, in()->metadata, 0);
        // The muxer would otherwise stamp the source's brands on the new container.
        for (const char* key : {"major_brand", "minor_version", "compatible_brands"})
            av_dict_set(&out()->metadata, key, nullptr, 0);
    }

    void addStreams()
    {
        for (unsigned i = 0; i < in()->nb_streams; ++i) {
            const AVStream* source = stream(int(i));
            if (!canHold(out()->oformat, source)) {
                refuseOrDrop(source);
                continue;
            }
            AVStream* copy = avformat_new_stream(out(), nullptr);
            if (!copy)
                throw MediaError(MediaError::remuxFailed, QStringLiteral("Out of memory adding a stream."), m_destination);
            copyStreamProperties(source, copy);
            // Input and output numbers part ways once a stream is left out: if the second of three
            // is dropped, the map reads 0, -1, 1.
            m_outputIndex[i] = copy->index;
            // Reached only by streams that are kept, so a picture the container refuses does not
            // influence the metadata format chosen in writeHeader.
            m_hasCoverArt = m_hasCoverArt || isAttachedPicture(source);
        }
    }

    void refuseOrDrop(const AVStream* source)
    {
        const AVMediaType type = source->codecpar->codec_type;
        if (source->index == m_videoIndex)
            throw MediaError(MediaError::unsupportedFormat,
                             QStringLiteral("The container cannot hold the movie's video (%1).").arg(describe(source)),
                             m_destination);
        // Must come before the test for audio and video: a cover is typed as video and would
        // otherwise make the whole remux fail.
        if (isAttachedPicture(source)) {
            m_result.droppedStreams.append(QStringLiteral("cover art ") + describe(source));
            return;
        }
        if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO)
            throw MediaError(MediaError::unsupportedFormat,
                             QStringLiteral("The container cannot hold the movie's %1.").arg(describe(source)),
                             m_destination);
        // The QuickTime muxer writes the timecode track anew from the video's timecode.
        const bool rewritten = m_container == VideoContainer::quickTime && source->codecpar->codec_tag == MKTAG('t', 'm', 'c', 'd');
        // The track stays out of the copy either way, its index left at -1; a rewritten one is
        // merely not reported as lost.
        if (!rewritten)
            m_result.droppedStreams.append(describe(source));
    }

    void writeHeader()
    {
        int result = avio_open2(&out()->pb, m_output.encodedPath().constData(), AVIO_FLAG_WRITE,
                                &out()->interrupt_callback, nullptr);
        if (result < 0)
            raiseAvError(result, MediaError::unwritable, QStringLiteral("The movie cannot be opened for writing"),
                         m_destination);
        AVDictionary* options = nullptr;
        // Free-form metadata keys need the QuickTime metadata atoms, which have
        // no place for cover art: with cover art the iTunes-style atoms are kept.
        if (!m_hasCoverArt)
            av_dict_set(&options, "movflags", "use_metadata_tags", 0);
        // Keeps the MPEG-4 muxers from generating a timecode track of their own.
        if (m_container != VideoContainer::quickTime)
            av_dict_set(&options, "write_tmcd", "0", 0);
        if (m_brand)
            av_dict_set(&options, "brand", m_brand, 0);
        result = avformat_write_header(out(), &options);
        // The call leaves the options it did not use in the dictionary, so it is freed on success
        // and failure alike, before check() can throw.
        av_dict_free(&options);
        check(result, m_destination);
    }

    void copyPackets()
    {
        const double duration = m_input.durationSeconds();
        AvPacketPtr packet(av_packet_alloc());
        while (true) {
            throwIfCancelled(m_observer);
            const int result = av_read_frame(in(), packet.get());
            // The regular end of the loop, tested before check(), which would treat this negative
            // code as a failure.
            if (result == AVERROR_EOF)
                break;
            check(result, m_input.path());
            const int target = m_outputIndex[size_t(packet->stream_index)];
            if (target < 0) {
                // Each read hands over a new reference to the data; without this, the packets of
                // dropped streams would leak.
                av_packet_unref(packet.get());
                continue;
            }
            // Looked up while stream_index still holds the input's number. For the progress, a
            // packet ending at 900000 in a base of 1/90000 is at 10 s, or 0.25 of a 40 s movie.
            const AVRational inputBase = stream(packet->stream_index)->time_base;
            // In file order B-frames step back in time: report the furthest point reached.
            if (duration > 0 && packet->pts != AV_NOPTS_VALUE)
                report(std::min(1.0, double(packet->pts + packet->duration) * av_q2d(inputBase) / duration));
            // Must run before the rescaling and renumbering below, since m_carried is indexed by
            // input stream and counts in its time base.
            notePacket(*packet);
            // A pts of 3000 in 1/90000 becomes 512 in 1/15360, both a thirtieth of a second.
            av_packet_rescale_ts(packet.get(), inputBase, out()->streams[target]->time_base);
            packet->stream_index = target;
            // The byte offset applied to the input file; -1 marks it as unknown.
            packet->pos = -1;
            // Holds packets back as needed to interleave the streams by decoding time. It takes
            // over the reference and leaves the packet blank, ready for the next read.
            check(av_interleaved_write_frame(out(), packet.get()), m_destination);
        }
    }

    void notePacket(const AVPacket& packet)
    {
        Carried& carried = m_carried[size_t(packet.stream_index)];
        ++carried.packets;
        carried.longestPacket = std::max(carried.longestPacket, packet.duration);
        // The packet read last need not be the one shown last, so the furthest end is kept.
        if (packet.pts != AV_NOPTS_VALUE)
            carried.end = std::max(carried.end, packet.pts + packet.duration);
    }

    // A movie whose index promises more than could be read is damaged input,
    // not a shorter movie.
    void checkComplete() const
    {
        // Catches an empty video even when it declares no duration, a case the loop below skips.
        if (m_carried[size_t(m_videoIndex)].packets == 0)
            throw MediaError(MediaError::corrupt, QStringLiteral("No video could be read from the movie."), m_input.path());
        for (unsigned i = 0; i < in()->nb_streams; ++i) {
            const AVStream* source = stream(int(i));
            // Dropped streams were never counted, a cover has no running time, and without a
            // declared duration there is nothing to compare.
            if (m_outputIndex[i] < 0 || isAttachedPicture(source) || source->duration <= 0
                || source->duration == AV_NOPTS_VALUE)
                continue;
            const Carried& carried = m_carried[i];
            // Timestamps include the stream's start offset, so the declared end has to include it
            // too.
            const int64_t start = source->start_time == AV_NOPTS_VALUE ? 0 : source->start_time;
            const int64_t declaredEnd = start + source->duration;
            // With a duration of 900000 and packets of 3000, 9000 + 6000 = 15000 may be missing: a
            // stream starting at 0 must reach 885000.
            const int64_t allowed = int64_t(double(source->duration) * kMissingDurationTolerance) + 2 * carried.longestPacket;
            if (carried.end + allowed < declaredEnd)
                throw MediaError(MediaError::corrupt,
                                 QStringLiteral("The movie is damaged: its index declares %1 s of %2, %3 s could be read.")
                                     .arg(double(source->duration) * av_q2d(source->time_base), 0, 'f', 2)
                                     .arg(describe(source))
                                     .arg(double(std::max<int64_t>(0, carried.end - start)) * av_q2d(source->time_base), 0, 'f', 2),
                                 m_input.path());
        }
    }

    void report(double fraction)
    {
        // Swallows repeats and steps back. m_progress starts at -1 so that a first report of 0
        // still gets through.
        if (fraction <= m_progress)
            return;
        m_progress = fraction;
        if (m_observer.progress)
            m_observer.progress(fraction);
    }

    void check(int result, const QString& path) const
    {
        if (result >= 0)
            return;
        // An interrupted libav call fails like any other, so cancellation is ruled out first;
        // otherwise the caller would get a MediaError for its own request. The input is asked as
        // well, as it records an interruption during I/O.
        throwIfCancelled(m_observer);
        if (m_input.wasInterrupted())
            throw CancellationError();
        raiseAvError(result, MediaError::remuxFailed, QStringLiteral("The movie cannot be copied"), path);
    }

    AvInput m_input;
    QString m_destination;
    VideoContainer m_container;
    // A reference, so the caller's observer must outlive this object; remux() keeps the object for
    // a single expression only.
    const VideoRemuxer::Observer& m_observer;
    int m_videoIndex;
    // Declared after m_input and so destroyed before it, as the output uses a copy of the input's
    // interrupt callback.
    PendingOutput m_output;
    // What has been copied of each input stream, in its time base.
    struct Carried {
        int64_t packets = 0;
        int64_t end = 0;
        int64_t longestPacket = 0;
    };
    std::vector<Carried> m_carried;
    std::vector<int> m_outputIndex;
    const char* m_brand = nullptr;
    bool m_hasCoverArt = false;
    double m_progress = -1;
    VideoRemuxer::Result m_result;
};

} // namespace

VideoRemuxer::Result VideoRemuxer::remux(const MediaFile& source, const QString& destination,
                                         VideoContainer container, const Observer& observer)
{
    // A call that is already cancelled ends before any file is opened or created.
    throwIfCancelled(observer);
    return Remux(source, destination, container, observer).run();
}

VideoRemuxer::Result VideoRemuxer::remux(const QString& source, const QString& destination, VideoContainer container,
                                         const Observer& observer)
{
    // The temporary MediaFile lives until the full expression ends, so the reference stays valid
    // for the whole remux.
    return remux(MediaFile::open(source), destination, container, observer);
}

} // namespace lv
