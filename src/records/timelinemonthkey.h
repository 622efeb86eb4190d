#pragma once

#include <QHashFunctions>

namespace lv {

// A timeline month: key of the timeline store's month maps.
struct TimelineMonthKey {
    int year = 0;
    int month = 0;
    friend bool operator==(const TimelineMonthKey&, const TimelineMonthKey&) = default;
};

inline size_t qHash(const TimelineMonthKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.year, key.month);
}

} // namespace lv
