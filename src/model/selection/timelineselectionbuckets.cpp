/*
 * Collects the selected years and months in one pass, then sorts and deduplicates each list in
 * place. The years must be finished first, because the month filter looks them up by binary
 * search.
 */
#include "model/selection/timelineselectionbuckets.h"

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
    // Sorted lists rather than sets: the toolbar builds this on every refresh, with up to thousands of items.
    for (const LibrarySelection& item : selection) {
        if (item.kind == LibrarySelection::Kind::timelineYear)
            years.append(item.year);
        else if (item.kind == LibrarySelection::Kind::timelineMonth)
            months.append({item.year, item.month});
    }
    std::sort(years.begin(), years.end(), std::greater<>());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    // With 2024 selected, {2024, 5} goes and {2023, 12} stays. The search has to use the
    // descending comparator the years were sorted with, or it would miss years that are there.
    months.removeIf([this](const TimelineMonth& month) {
        return std::binary_search(years.cbegin(), years.cend(), month.year, std::greater<>());
    });
    std::sort(months.begin(), months.end(), [](const TimelineMonth& a, const TimelineMonth& b) {
        return std::tie(a.year, a.month) > std::tie(b.year, b.month);
    });
    months.erase(std::unique(months.begin(), months.end()), months.end());
}

} // namespace lv
