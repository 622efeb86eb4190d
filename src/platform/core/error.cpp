/*
 * Builds error values and searches their cause chains. The constructor composes the what() text
 * once, so what() can hand out a pointer without allocating. The chain queries all go through
 * findInChain, which starts at the error itself and follows the shared underlying pointers.
 */
#include "platform/core/error.h"

#include <cstring>

namespace lv {

// m_what is composed from the members, since the parameters have been moved from by then. It must
// stay declared after m_domain, m_code and m_description, because members are initialized in
// declaration order.
Error::Error(QString domain, qint64 code, QString description, std::optional<QString> path,
             std::shared_ptr<const Error> underlying)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
    , m_path(std::move(path))
    , m_underlying(std::move(underlying))
    , m_what((m_domain + QLatin1Char(' ') + QString::number(m_code) + QStringLiteral(": ") + m_description).toUtf8())
{
}

Error Error::posix(int errnoValue, QString description, std::optional<QString> path)
{
    if (description.isEmpty())
        description = QString::fromLocal8Bit(std::strerror(errnoValue));
    return Error(QString::fromLatin1(kPosixErrorDomain), errnoValue, std::move(description), std::move(path));
}

bool Error::isPosix(int errnoValue) const
{
    return m_code == errnoValue && m_domain == QLatin1StringView(kPosixErrorDomain);
}

const Error* Error::findInChain(const std::function<bool(const Error&)>& predicate) const
{
    // The result points into this error's own chain, so it is valid no longer than the chain is.
    for (const Error* error = this; error; error = error->m_underlying.get()) {
        if (predicate(*error))
            return error;
    }
    return nullptr;
}

bool Error::chainContainsPosix(int errnoValue) const
{
    return findInChain([errnoValue](const Error& error) { return error.isPosix(errnoValue); }) != nullptr;
}

std::shared_ptr<const Error> Error::clone() const
{
    return std::make_shared<Error>(*this);
}

void Error::raise() const
{
    throw *this;
}

const char* Error::what() const noexcept
{
    return m_what.constData();
}

CancellationError::CancellationError()
    : ErrorBase(QStringLiteral("Swift.CancellationError"), 1, QStringLiteral("The operation was cancelled."))
{
}

} // namespace lv
