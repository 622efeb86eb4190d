/*
 * Turns a date into text in a locale's own order through ICU's C interface, using Qt to find the
 * local day and time. A formatter holds either a field skeleton or a pair of styles, and format()
 * branches on which one is set: a skeleton is first resolved to a concrete pattern for the locale,
 * while styles go straight to ICU. A failing ICU call ends as an empty string.
 */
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
    // Both types hold UTF-16 code units, so nothing is copied; the pointer is valid only while the
    // string lives unmodified.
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
    // A result of exactly 128 units fills the buffer without a terminator, which ICU reports as a
    // warning that U_FAILURE lets through; it is refused like an overflow.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return {};
    return QString(reinterpret_cast<const QChar*>(pattern), length);
}

UDateFormatStyle icuStyle(LocaleDateFormatter::Style style)
{
    switch (style) {
    case LocaleDateFormatter::Style::none:
        return UDAT_NONE;
    case LocaleDateFormatter::Style::shortStyle:
        return UDAT_SHORT;
    case LocaleDateFormatter::Style::mediumStyle:
        return UDAT_MEDIUM;
    case LocaleDateFormatter::Style::longStyle:
        return UDAT_LONG;
    }
    return UDAT_NONE;
}

} // namespace

LocaleDateFormatter::LocaleDateFormatter(QString skeleton)
    : m_skeleton(std::move(skeleton))
{
}

LocaleDateFormatter::LocaleDateFormatter(Style dateStyle, Style timeStyle)
    : m_styles(std::pair(dateStyle, timeStyle))
{
}

QString LocaleDateFormatter::format(Date date, const QLocale& locale) const
{
    const QByteArray localeId = locale.name().toUtf8();
    const QString pattern = m_styles ? QString() : bestPattern(m_skeleton, localeId);
    if (!m_styles && pattern.isEmpty())
        return {};
    // ICU keeps the process's zone from its first use; the local day and time are
    // taken from Qt, which follows TZ, and formatted as the same fields in UTC.
    const QDateTime local = date.toQDateTime().toLocalTime();
    // At 23:30 on 3 March in UTC-5 the instant is already 4 March in UTC; relabelling the local
    // fields as UTC keeps 3 March. A skeleton is formatted at noon of that day, whatever the time
    // was.
    const QDateTime fields(local.date(), m_styles ? local.time() : QTime(12, 0), Qt::UTC);
    const QString utc = QStringLiteral("UTC");
    UErrorCode status = U_ZERO_ERROR;
    const UDateFormatStyle timeStyle = m_styles ? icuStyle(m_styles->second) : UDAT_PATTERN;
    const UDateFormatStyle dateStyle = m_styles ? icuStyle(m_styles->first) : UDAT_PATTERN;
    // ICU takes the time style before the date style, the reverse of the order in m_styles.
    std::unique_ptr<UDateFormat, decltype(&udat_close)> formatter(
        udat_open(timeStyle, dateStyle, localeId.constData(), utf16(utc), int32_t(utc.size()),
                  m_styles ? nullptr : utf16(pattern), m_styles ? -1 : int32_t(pattern.size()), &status),
        udat_close);
    if (U_FAILURE(status))
        return {};
    UChar text[256];
    const int32_t length = udat_format(formatter.get(), UDate(fields.toMSecsSinceEpoch()), text,
                                       int32_t(std::size(text)), nullptr, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return {};
    return QString(reinterpret_cast<const QChar*>(text), length);
}

} // namespace lv
