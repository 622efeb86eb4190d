/*
 * Splits a selection by way of sets, which drop duplicates, and sorts the lists only at the end
 * because a set keeps no order.
 */
#include "model/timelineselectionbuckets.h"

#include <algorithm>
#include <functional>

namespace lv {

TimelineSelectionBuckets::TimelineSelectionBuckets(QList<int> years, QList<TimelineMonth> months)
    : years(std::move(years))
    , months(std::move(months))
{
}

TimelineSelectionBuckets::TimelineSelectionBuckets(const QSet<LibrarySelection>& selection)
{
    QSet<int> yearSet;
    for (const LibrarySelection& item : selection) {
        if (item.kind == LibrarySelection::Kind::timelineYear)
            yearSet.insert(item.year);
    }
    QSet<TimelineMonth> monthSet;
    // This needs a second pass: the selection comes in no particular order, so {2024, 5} may turn
    // up before the year 2024 that makes it redundant.
    for (const LibrarySelection& item : selection) {
        if (item.kind == LibrarySelection::Kind::timelineMonth && !yearSet.contains(item.year))
            monthSet.insert({item.year, item.month});
    }
    years = yearSet.values();
    std::sort(years.begin(), years.end(), std::greater<>());
    months = monthSet.values();
    std::sort(months.begin(), months.end(), [](const TimelineMonth& a, const TimelineMonth& b) {
        return std::tie(a.year, a.month) > std::tie(b.year, b.month);
    });
}

} // namespace lv
