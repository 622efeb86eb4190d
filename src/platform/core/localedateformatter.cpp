#include "platform/core/localedateformatter.h"

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/ustring.h>

#include <QDateTime>

#include <memory>

namespace lv {

namespace {

const UChar* utf16(const QString& text)
{
    return reinterpret_cast<const UChar*>(text.utf16());
}

QString bestPattern(const QString& skeleton, const QByteArray& localeId)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, decltype(&udatpg_close)> generator(
        udatpg_open(localeId.constData(), &status), udatpg_close);
    if (U_FAILURE(status))
        return {};
    UChar pattern[128];
    const int32_t length = udatpg_getBestPattern(generator.get(), utf16(skeleton), int32_t(skeleton.size()), pattern,
                                                 int32_t(std::size(pattern)), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return {};
    return QString(reinterpret_cast<const QChar*>(pattern), length);
}

} // namespace

LocaleDateFormatter::LocaleDateFormatter(QString skeleton)
    : m_skeleton(std::move(skeleton))
{
}

QString LocaleDateFormatter::format(Date date, const QLocale& locale) const
{
    const QByteArray localeId = locale.name().toUtf8();
    const QString pattern = bestPattern(m_skeleton, localeId);
    if (pattern.isEmpty())
        return {};
    // ICU keeps the process's zone from its first use; the local day is taken
    // from Qt, which follows TZ, and formatted as the same day in UTC.
    const QDateTime localNoon(date.toQDateTime().date(), QTime(12, 0), Qt::UTC);
    const QString utc = QStringLiteral("UTC");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, decltype(&udat_close)> formatter(
        udat_open(UDAT_PATTERN, UDAT_PATTERN, localeId.constData(), utf16(utc), int32_t(utc.size()), utf16(pattern),
                  int32_t(pattern.size()), &status),
        udat_close);
    if (U_FAILURE(status))
        return {};
    UChar text[256];
    const int32_t length = udat_format(formatter.get(), UDate(localNoon.toMSecsSinceEpoch()), text,
                                       int32_t(std::size(text)), nullptr, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return {};
    return QString(reinterpret_cast<const QChar*>(text), length);
}

} // namespace lv
