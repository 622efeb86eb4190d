#pragma once

#include "model/selection/libraryselection.h"

#include <QHashFunctions>
#include <QList>
#include <QSet>

namespace lv {

// A timeline selection split for export into whole years and single months.
struct TimelineSelectionBuckets {
    struct TimelineMonth {
        int year = 0;
        int month = 0;

        friend bool operator==(const TimelineMonth&, const TimelineMonth&) = default;
    };

    QList<int> years;
    QList<TimelineMonth> months;

    TimelineSelectionBuckets() = default;
    TimelineSelectionBuckets(QList<int> years, QList<TimelineMonth> months);
    // Newest first, no month of a selected year, nothing twice; collection items are ignored.
    explicit TimelineSelectionBuckets(const QSet<LibrarySelection>& selection);

    friend bool operator==(const TimelineSelectionBuckets&, const TimelineSelectionBuckets&) = default;
};

inline size_t qHash(const TimelineSelectionBuckets::TimelineMonth& month, size_t seed = 0)
{
    return qHashMulti(seed, month.year, month.month);
}

} // namespace lv
