/*
 * Turns signposts into log lines through a Logger, whose debug switch also decides whether
 * signposting is enabled.
 */
#include "platform/core/loggingsignposter.h"

namespace lv {

LoggingSignposter::LoggingSignposter(QString category)
    : m_logger(std::move(category))
{
}

bool LoggingSignposter::isEnabled() const
{
    return m_logger.isDebugEnabled();
}

void LoggingSignposter::emitSignpost(const Signpost& signpost)
{
    const quint64 id = signpost.id.value;
    switch (signpost.kind) {
    case Signpost::Kind::intervalBegin:
        // Names and messages are marked public because text would otherwise be hashed; the id is
        // printed in hexadecimal, 255 as "ff".
        m_logger.debug("%{public}s begin [%llx] %{public}s", signpost.name, id, signpost.message);
        break;
    case Signpost::Kind::intervalEnd:
        // A repeated end is recognised by its message text and logged without a duration.
        if (signpost.message == QLatin1StringView(kIntervalAlreadyEndedMessage))
            m_logger.error("%{public}s end [%llx] %{public}s", signpost.name, id, signpost.message);
        else
            m_logger.debug("%{public}s end [%llx] %.3f ms %{public}s", signpost.name, id, signpost.duration * 1000.0,
                           signpost.message);
        break;
    case Signpost::Kind::event:
        m_logger.debug("%{public}s event [%llx] %{public}s", signpost.name, id, signpost.message);
        break;
    }
}

} // namespace lv
