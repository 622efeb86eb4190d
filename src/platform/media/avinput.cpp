/*
 * Opens a movie with FFmpeg for reading and turns its failures into MediaError. The constructor
 * checks the format, opens the file and reads the stream information under a deadline; the
 * duration and stream queries then use the open context. FFmpeg calls interruptCallback during
 * blocking work, which ends the operation on cancellation or, while opening, past the deadline.
 */
#include "platform/media/avinput.h"

#include "platform/media/mediaerror.h"
#include "platform/media/mediafile.h"
#include "platform/media/mediaformat.h"
#include "platform/media/medialimits.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <array>
#include <cerrno>

namespace lv {

namespace {

// FFmpeg also reports its own findings as errno values (EINVAL for bad data or
// timestamps, ENOMEM for a refused allocation); only these come from the file system.
bool isIoErrno(int value)
{
    static constexpr std::array kIoErrors {EIO, ENOSPC, EDQUOT, EFBIG, EROFS, EACCES, EPERM, ENOENT, ENOTDIR,
                                           EISDIR, ENXIO, ENODEV, ESTALE, ENOTCONN, ECONNRESET, ETIMEDOUT,
                                           EHOSTDOWN, EHOSTUNREACH, ENETDOWN, ENETUNREACH, EPIPE, EBADF,
                                           ENAMETOOLONG, ELOOP, EEXIST, ENOLCK, EMFILE, ENFILE};
    return std::find(kIoErrors.begin(), kIoErrors.end(), value) != kIoErrors.end();
}

} // namespace

void raiseAvError(int averror, qint64 mediaCode, const QString& what, const QString& path)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text {};
    av_strerror(averror, text.data(), text.size());
    const QString description = QStringLiteral("%1: %2").arg(what, QString::fromUtf8(text.data()));
    // AVUNERROR flips the sign: -5 becomes 5, EIO on Linux, and is thrown as an I/O error. -22,
    // EINVAL, is not listed and keeps the given media code.
    const int posix = AVUNERROR(averror);
    if (averror < 0 && isIoErrno(posix))
        throw MediaError::io(MediaError::Code(mediaCode), posix, description, path);
    throw MediaError(MediaError::Code(mediaCode), description, path);
}

AvInput::AvInput(const MediaFile& file, std::function<bool()> isCancelled)
    : m_path(file.path())
    , m_isCancelled(std::move(isCancelled))
    , m_openDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(kVideoOpenTimeoutSeconds))
{
    const QString& path = m_path;
    if (detectMediaFormat(file) != MediaFormat::isoMovie)
        throw MediaError(MediaError::unsupportedFormat, QStringLiteral("The file is not a movie."), path);
    m_context = avformat_alloc_context();
    if (!m_context)
        throw MediaError(MediaError::tooLarge, QStringLiteral("Out of memory opening the movie."), path);
    // Set before opening, as that already reads the file. FFmpeg keeps the pointer to this object,
    // so its address must not change while the context lives.
    m_context->interrupt_callback = {&AvInput::interruptCallback, this};
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "probesize", kVideoProbeSize, 0);
    av_dict_set_int(&options, "analyzeduration", kVideoAnalyzeDuration, 0);
    // Limits FFmpeg to its mov demuxer and local files, whatever the content refers to.
    av_dict_set(&options, "format_whitelist", "mov", 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avformat_open_input(&m_context, file.accessPath().constData(), nullptr, &options);
    // avformat_open_input leaves unused options in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (result < 0)
        raiseAvError(result, MediaError::corrupt, QStringLiteral("The movie cannot be opened"), path);
    result = avformat_find_stream_info(m_context, nullptr);
    if (result < 0) {
        // A throwing constructor skips the destructor, so the context is closed here. A failed
        // avformat_open_input has already freed it.
        avformat_close_input(&m_context);
        raiseAvError(result, MediaError::corrupt, QStringLiteral("The movie's streams cannot be read"), path);
    }
    // From here on only cancellation can interrupt a read.
    m_opening = false;
}

AvInput::~AvInput()
{
    avformat_close_input(&m_context);
}

double AvInput::durationSeconds() const
{
    // The container duration is in microseconds: 2,500,000 gives 2.5 seconds.
    if (m_context->duration > 0 && m_context->duration != AV_NOPTS_VALUE)
        return double(m_context->duration) / AV_TIME_BASE;
    // Otherwise the longest stream counts, each in its own time base: 90,000 ticks of 1/30000 are
    // 3 seconds. With no known duration the result is 0.
    double longest = 0;
    for (unsigned i = 0; i < m_context->nb_streams; ++i) {
        const AVStream* stream = m_context->streams[i];
        if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
            longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
    }
    return longest;
}

int AvInput::videoStreamIndex() const
{
    const int index = av_find_best_stream(m_context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        throw MediaError(MediaError::noVideoStream, QStringLiteral("The movie has no video stream."), m_path);
    return index;
}

bool AvInput::wasInterrupted() const
{
    return m_interrupted;
}

int AvInput::interruptCallback(void* opaque)
{
    auto* self = static_cast<AvInput*>(opaque);
    const bool stop = (self->m_isCancelled && self->m_isCancelled())
        || (self->m_opening && std::chrono::steady_clock::now() > self->m_openDeadline);
    // Stays set once raised, so wasInterrupted can tell a stopped read from a damaged file.
    if (stop)
        self->m_interrupted = true;
    return stop ? 1 : 0;
}

} // namespace lv
