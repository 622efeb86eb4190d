/*
 * Converts a point in time, held as seconds from a reference date, to and from Unix seconds,
 * QDateTime and ISO text. Text is in UTC, while years, months and starts of days follow local
 * time. Year, month and start of month come from LocalMonthCalendar when it knows the month,
 * otherwise from QDateTime.
 */
#include "platform/core/date.h"

#include "platform/core/localmonthcalendar.h"

#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

namespace lv {

namespace {

constexpr qsizetype kIsoLength = 20; // "2024-05-01T10:00:00Z"

// Accepts ASCII digits only, so a sign or space gives nullopt; "05" gives 5. The caller guarantees
// that the range lies within the text.
std::optional<int> digits(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Far beyond any calendar date, but safe to convert to integers.
double clampedUnixSeconds(double seconds)
{
    // In milliseconds this is 1e17, still well inside qint64. NaN is handled separately because
    // clamp cannot order it.
    constexpr double limit = 1e14;
    return std::isnan(seconds) ? 0 : std::clamp(seconds, -limit, limit);
}

bool hasSeparators(QStringView text)
{
    return text.at(4) == u'-' && text.at(7) == u'-' && text.at(10) == u'T' && text.at(13) == u':'
        && text.at(16) == u':' && text.at(19) == u'Z';
}

} // namespace

Date Date::now()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return fromUnixSeconds(std::chrono::duration<double>(sinceEpoch).count());
}

Date Date::fromUnixSeconds(double unixSeconds)
{
    return Date(unixSeconds - kUnixSecondsAtReferenceDate);
}

Date Date::fromQDateTime(const QDateTime& dateTime)
{
    return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

std::optional<Date> Date::fromIso8601(QStringView text)
{
    // The length is tested first because hasSeparators() reads up to index 19 unchecked.
    if (text.size() != kIsoLength || !hasSeparators(text))
        return std::nullopt;
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // Digits alone may still name no real moment: February 30 or second 60 is refused below.
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Day arithmetic, not a QDateTime: histories parse one date per file.
    constexpr qint64 kJulianDayOfUnixEpoch = 2440588;
    constexpr qint64 kSecondsPerDay = 86400;
    // For "1970-01-02T00:01:00Z" this is 1 day, giving 86400 + 60 = 86460 Unix seconds.
    const qint64 days = date.toJulianDay() - kJulianDayOfUnixEpoch;
    return fromUnixSeconds(static_cast<double>(days * kSecondsPerDay + time.msecsSinceStartOfDay() / 1000));
}

double Date::unixSeconds() const
{
    return m_seconds + kUnixSecondsAtReferenceDate;
}

QDateTime Date::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(clampedUnixSeconds(unixSeconds()) * 1000.0)));
}

QString Date::toIso8601() const
{
    // Floor, not truncation, keeps times before 1970 in their own second: -0.5 becomes -1, which
    // is 23:59:59 on the day before.
    const auto seconds = static_cast<qint64>(std::floor(clampedUnixSeconds(unixSeconds())));
    // Records written together mostly share one date, and the formatting is costly.
    thread_local std::optional<std::pair<qint64, QString>> last;
    // The key is the whole second, so dates differing only in their fraction share the text. Each
    // thread has its own entry and needs no lock.
    if (!last || last->first != seconds)
        last.emplace(seconds,
                     QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(u"yyyy-MM-ddTHH:mm:ss'Z'"));
    return last->second;
}

int Date::year() const
{
    if (const auto month = LocalMonthCalendar::monthContaining(m_seconds))
        return month->year;
    return toQDateTime().date().year();
}

int Date::month() const
{
    if (const auto month = LocalMonthCalendar::monthContaining(m_seconds))
        return month->month;
    return toQDateTime().date().month();
}

Date Date::startOfDay() const
{
    // QDate::startOfDay() gives the first moment that exists, which is later than midnight where a
    // clock change skips it.
    return fromQDateTime(toQDateTime().date().startOfDay());
}

Date Date::startOfMonth() const
{
    if (const auto month = LocalMonthCalendar::monthContaining(m_seconds))
        return Date(month->start);
    const QDate date = toQDateTime().date();
    return fromQDateTime(QDate(date.year(), date.month(), 1).startOfDay());
}

size_t qHash(Date date, size_t seed) noexcept
{
    return ::qHash(date.secondsSinceReferenceDate(), seed);
}

} // namespace lv
