#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lv {

inline constexpr auto kPosixErrorDomain = "POSIX";
inline constexpr auto kPhotoLibraryErrorDomain = "PhotoLibrary";
inline constexpr auto kExportErrorDomain = "Export";
inline constexpr auto kMediaErrorDomain = "Media";

// The one error type of the code base: a domain, a numeric code and a plain
// sentence, optionally with the path it concerns and the error that caused it.
// Typed errors derive from it (through ErrorBase) so that a catch of lv::Error
// sees every failure, as a Swift `catch` would.
class Error : public std::exception {
public:
    Error(QString domain, qint64 code, QString description, std::optional<QString> path = std::nullopt,
          std::shared_ptr<const Error> underlying = nullptr);
    ~Error() override = default;

    // A POSIX error from a Linux errno value; the description defaults to strerror's text.
    static Error posix(int errnoValue, QString description = {}, std::optional<QString> path = std::nullopt);

    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QString& description() const { return m_description; }
    const std::optional<QString>& path() const { return m_path; }
    const std::shared_ptr<const Error>& underlying() const { return m_underlying; }

    bool isPosix(int errnoValue) const;

    // This error or the first of its underlying errors, in order, that matches.
    const Error* findInChain(const std::function<bool(const Error&)>& predicate) const;
    // Whether this error or any underlying one is the POSIX error errnoValue.
    bool chainContainsPosix(int errnoValue) const;

    // A copy that keeps the dynamic type, so an error caught by reference can be
    // stored as another error's underlying error.
    virtual std::shared_ptr<const Error> clone() const;
    [[noreturn]] virtual void raise() const;

    const char* what() const noexcept override;

private:
    QString m_domain;
    qint64 m_code;
    QString m_description;
    std::optional<QString> m_path;
    std::shared_ptr<const Error> m_underlying;
    QByteArray m_what;
};

// Gives a typed error its own clone() and raise().
template <class Derived, class Base = Error>
class ErrorBase : public Base {
public:
    using Base::Base;
    std::shared_ptr<const Error> clone() const override
    {
        return std::make_shared<Derived>(static_cast<const Derived&>(*this));
    }
    [[noreturn]] void raise() const override { throw static_cast<const Derived&>(*this); }
};

// Thrown by cancellation checks; caught like any other error.
class CancellationError : public ErrorBase<CancellationError> {
public:
    CancellationError();
};

} // namespace lv
