#pragma once

#include <QtGlobal>

#include <optional>

namespace lv {

// The local year and month of a point in time, from month boundaries computed
// once per time zone: a conversion through the C library asks the zone files
// again on every call. The zone is taken from TZ and, without it, from
// /etc/localtime, checked at most once a second. Any thread.
class LocalMonthCalendar {
public:
    struct Month {
        int year = 0;
        int month = 0;
        // Seconds since the reference date of the month's first local instant, and of the next month's.
        double start = 0;
        double end = 0;
    };

    // None for a date outside the calendar's range (before year 1, after 9999, not a number).
    static std::optional<Month> monthContaining(double secondsSinceReferenceDate);
};

} // namespace lv
