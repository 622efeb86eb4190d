/*
 * Builds media errors in one fixed domain; io() first makes the POSIX error from the errno value
 * and path, then attaches a clone of it as the cause.
 */
#include "platform/media/mediaerror.h"

namespace lv {

MediaError::MediaError(Code code, QString description, std::optional<QString> path,
                       std::shared_ptr<const Error> underlying)
    : ErrorBase(QString::fromLatin1(kMediaErrorDomain), code, std::move(description), std::move(path),
                std::move(underlying))
{
}

MediaError MediaError::io(Code code, int errnoValue, const QString& description, const QString& path)
{
    return MediaError(code, description, path, Error::posix(errnoValue, {}, path).clone());
}

} // namespace lv
