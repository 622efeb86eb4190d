#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace lv {

// A point in time as seconds since 2001-01-01 00:00:00 UTC. Kept as a double so
// that sub-millisecond precision survives every copy and every numeric encoding.
class Date {
public:
    Date() = default;
    explicit Date(double secondsSinceReferenceDate)
        : m_seconds(secondsSinceReferenceDate)
    {
    }

    static Date now();
    static Date fromUnixSeconds(double unixSeconds);
    static Date fromQDateTime(const QDateTime& dateTime);
    // Whole-second UTC text with "Z"; anything else (fractions, offsets) gives nullopt.
    static std::optional<Date> fromIso8601(QStringView text);

    double secondsSinceReferenceDate() const { return m_seconds; }
    double unixSeconds() const;
    // In the local time zone, for calendar work; millisecond precision.
    QDateTime toQDateTime() const;
    // "2024-05-01T10:00:00Z": UTC, the second the date falls in.
    QString toIso8601() const;

    Date addingSeconds(double seconds) const { return Date(m_seconds + seconds); }
    double secondsSince(Date other) const { return m_seconds - other.m_seconds; }

    // Calendar helpers in the local time zone.
    int year() const;
    int month() const;
    // The first instant of the local day and of the local month this date falls in.
    Date startOfDay() const;
    Date startOfMonth() const;

    friend auto operator<=>(Date, Date) = default;
    friend bool operator==(Date, Date) = default;

private:
    double m_seconds = 0;
};

inline constexpr double kUnixSecondsAtReferenceDate = 978307200.0;

size_t qHash(Date date, size_t seed = 0) noexcept;

} // namespace lv
