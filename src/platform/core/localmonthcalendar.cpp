/*
 * Finds the month around an instant and remembers its boundaries, so that later instants in the
 * same month need only a map lookup. monthContaining() rejects values out of range, then asks one
 * process-wide table. Each query first compares the zone's identity with the stored one, which may
 * empty the table, then searches under a shared lock. A miss computes the boundaries with no lock
 * held and stores them under an exclusive one.
 */
#include "platform/core/localmonthcalendar.h"

#include "platform/core/date.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace lv {

namespace {

constexpr auto kZoneFileCheckInterval = std::chrono::seconds(1);
constexpr double kFirstSupported = -63113904000.0; // 0001-01-01 UTC
constexpr double kLastSupported = 220898664000.0; // about 9000-01-01 UTC

// What names the local zone: TZ when set, else the zone file's identity.
struct ZoneIdentity {
    QByteArray tz;
    // Kept apart from tz because an empty TZ and an absent one give the same bytes, yet only the
    // absent one brings in the zone file.
    bool tzSet = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 modified = 0;

    friend bool operator==(const ZoneIdentity&, const ZoneIdentity&) = default;
};

ZoneIdentity tzIdentity()
{
    ZoneIdentity identity;
    const char* tz = std::getenv("TZ");
    identity.tzSet = tz != nullptr;
    identity.tz = tz ? QByteArray(tz) : QByteArray();
    return identity;
}

void addZoneFile(ZoneIdentity& identity)
{
    // stat() follows symbolic links, so pointing the path at another zone file changes the device
    // or inode, and rewriting the file in place changes the time. On failure the zeros stay, so a
    // missing file is an identity too.
    struct stat status {};
    if (::stat("/etc/localtime", &status) != 0)
        return;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

double startOf(int year, int month)
{
    // startOfDay() gives the first instant that exists, which is later than 00:00 where a clock
    // change skips midnight.
    return Date::fromQDateTime(QDate(year, month, 1).startOfDay()).secondsSinceReferenceDate();
}

class Table {
public:
    std::optional<LocalMonthCalendar::Month> find(double seconds)
    {
        revalidate();
        {
            std::shared_lock lock(m_mutex);
            if (const auto month = lookup(seconds))
                return month;
        }
        const QDate local = Date(seconds).toQDateTime().date();
        LocalMonthCalendar::Month month{local.year(), local.month(), startOf(local.year(), local.month()), 0};
        // addMonths() carries into the next year: December 2024 ends where January 2025 starts.
        const QDate next = QDate(local.year(), local.month(), 1).addMonths(1);
        month.end = startOf(next.year(), next.month());
        // A zone whose boundaries cannot hold the date is not cached.
        if (!(month.start <= seconds && seconds < month.end))
            return month;
        std::unique_lock lock(m_mutex);
        m_months.insert_or_assign(month.start, month);
        return month;
    }

private:
    std::optional<LocalMonthCalendar::Month> lookup(double seconds) const
    {
        // The month before the first one starting later is the only candidate. With January and
        // March stored, a day in February reaches January and fails the end test, so the gap
        // counts as a miss.
        auto after = m_months.upper_bound(seconds);
        if (after == m_months.begin())
            return std::nullopt;
        const LocalMonthCalendar::Month& month = std::prev(after)->second;
        return seconds < month.end ? std::optional(month) : std::nullopt;
    }

    // A zone change empties the table; the zone file is looked at once a second.
    void revalidate()
    {
        ZoneIdentity current = tzIdentity();
        const auto now = std::chrono::steady_clock::now();
        {
            std::shared_lock lock(m_mutex);
            const bool fileDue = !current.tzSet && now - m_lastFileCheck >= kZoneFileCheckInterval;
            if (current.tz == m_zone.tz && current.tzSet == m_zone.tzSet && !fileDue)
                return;
        }
        if (!current.tzSet)
            addZoneFile(current);
        std::unique_lock lock(m_mutex);
        // Advanced even when the zone is unchanged; otherwise each call after the first interval
        // would look at the file again.
        m_lastFileCheck = now;
        if (current == m_zone)
            return;
        m_zone = current;
        m_months.clear();
    }

    std::shared_mutex m_mutex;
    ZoneIdentity m_zone;
    std::chrono::steady_clock::time_point m_lastFileCheck;
    std::map<double, LocalMonthCalendar::Month> m_months;
};

Table& table()
{
    static Table instance;
    return instance;
}

} // namespace

std::optional<LocalMonthCalendar::Month> LocalMonthCalendar::monthContaining(double secondsSinceReferenceDate)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected
    // too.
    if (!(secondsSinceReferenceDate >= kFirstSupported && secondsSinceReferenceDate < kLastSupported))
        return std::nullopt;
    return table().find(secondsSinceReferenceDate);
}

} // namespace lv
