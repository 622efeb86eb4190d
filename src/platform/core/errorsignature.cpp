/*
 * Turns exceptions into short texts for logs, stored records and messages, and month numbers into
 * names. Both signature forms share signatureOf and differ in the separator alone, a space or a
 * colon. The type name stands in as the domain when the exception is not an lv::Error.
 */
#include "platform/core/errorsignature.h"

#include "platform/core/error.h"

#include <QDate>
#include <QLocale>

#include <cxxabi.h>
#include <cstdlib>
#include <limits>
#include <memory>
#include <typeinfo>

namespace lv {

namespace {

struct Signature {
    QString domain;
    qint64 code = 0;
};

// "lv::Outer::Failure" -> "Lumvale.Outer.Failure": the module, the enclosing
// types and the type, joined by dots. Stable for a type whatever its contents.
QString qualifiedTypeName(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    // When demangling fails, the raw type name is used, so a signature still results.
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : type.name());
    // Replaces just the two letters "lv"; the "::" after them stays for the next step to turn into
    // a dot.
    if (name.startsWith(QLatin1StringView("lv::")))
        name.replace(0, 2, QStringLiteral("Lumvale"));
    return name.replace(QLatin1StringView("::"), QLatin1StringView("."));
}

Signature signatureOf(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return Signature{own->domain(), own->code()};
    // typeid on a reference to a polymorphic type gives the thrown type, not std::exception.
    return Signature{qualifiedTypeName(typeid(error)), 0};
}

} // namespace

QString errorSignature(const std::exception& error)
{
    const Signature signature = signatureOf(error);
    return signature.domain + QLatin1Char(' ') + QString::number(signature.code);
}

QString storedErrorSignature(const std::exception& error)
{
    const Signature signature = signatureOf(error);
    return signature.domain + QLatin1Char(':') + QString::number(signature.code);
}

QString describeError(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->description();
    return QString::fromUtf8(error.what());
}

QString monthName(int month)
{
    // Month 1 of 2023 shifted by month - 1, as a lenient calendar resolves it.
    const qint64 offset = static_cast<qint64>(month) - 1;
    // The subtraction is done in 64 bits because INT_MIN - 1 does not fit an int; that one input
    // comes back as digits.
    if (offset < std::numeric_limits<int>::min())
        return QString::number(month);
    // Month 0 gives offset -1, December 2022; month 14 gives offset 13, February 2024.
    const QDate date = QDate(2023, 1, 1).addMonths(static_cast<int>(offset));
    if (!date.isValid())
        return QString::number(month);
    return QLocale().monthName(date.month(), QLocale::LongFormat);
}

} // namespace lv
