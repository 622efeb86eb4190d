#include "platform/media/avinput.h"

#include "platform/media/mediaerror.h"
#include "platform/media/mediaformat.h"
#include "platform/media/medialimits.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <array>

namespace lv {

void raiseAvError(int averror, qint64 mediaCode, const QString& what, const QString& path)
{
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text {};
    av_strerror(averror, text.data(), text.size());
    const QString description = QStringLiteral("%1: %2").arg(what, QString::fromUtf8(text.data()));
    const int posix = AVUNERROR(averror);
    if (averror < 0 && posix > 0 && posix < 4096)
        throw MediaError::io(MediaError::Code(mediaCode), posix, description, path);
    throw MediaError(MediaError::Code(mediaCode), description, path);
}

AvInput::AvInput(const QString& path, std::function<bool()> isCancelled)
    : m_path(path)
    , m_isCancelled(std::move(isCancelled))
    , m_openDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(kVideoOpenTimeoutSeconds))
{
    if (detectMediaFormat(path) != MediaFormat::isoMovie)
        throw MediaError(MediaError::unsupportedFormat, QStringLiteral("The file is not a movie."), path);
    m_context = avformat_alloc_context();
    if (!m_context)
        throw MediaError(MediaError::tooLarge, QStringLiteral("Out of memory opening the movie."), path);
    m_context->interrupt_callback = {&AvInput::interruptCallback, this};
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "probesize", kVideoProbeSize, 0);
    av_dict_set_int(&options, "analyzeduration", kVideoAnalyzeDuration, 0);
    av_dict_set(&options, "format_whitelist", "mov", 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avformat_open_input(&m_context, QFile::encodeName(path).constData(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0)
        raiseAvError(result, MediaError::corrupt, QStringLiteral("The movie cannot be opened"), path);
    result = avformat_find_stream_info(m_context, nullptr);
    if (result < 0) {
        avformat_close_input(&m_context);
        raiseAvError(result, MediaError::corrupt, QStringLiteral("The movie's streams cannot be read"), path);
    }
    m_opening = false;
}

AvInput::~AvInput()
{
    avformat_close_input(&m_context);
}

double AvInput::durationSeconds() const
{
    if (m_context->duration > 0 && m_context->duration != AV_NOPTS_VALUE)
        return double(m_context->duration) / AV_TIME_BASE;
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
    if (stop)
        self->m_interrupted = true;
    return stop ? 1 : 0;
}

} // namespace lv
