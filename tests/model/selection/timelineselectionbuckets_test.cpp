/*
 * Checks how a sidebar selection is split into timeline years and months.
 */
#include "model/selection/timelineselectionbuckets.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using S = LibrarySelection;
using Month = TimelineSelectionBuckets::TimelineMonth;

TEST(TimelineSelectionBucketsTest, SplitsNewestFirstWithoutMonthsOfSelectedYears)
{
    // A month is dropped when its year is selected too: with year 2023, April 2023 goes and April
    // 2021 stays. Months sort by year and then by month, so 2022-11 comes before 2022-3. QSet
    // gives no order, so the expected one has to come from the constructor.
    const struct {
        const char* name;
        QSet<S> selection;
        TimelineSelectionBuckets expected;
    } cases[] = {
        {"empty", {}, {}},
        {"years and months sorted newest first",
         {S::timelineMonth(2022, 3), S::timelineYear(2020), S::timelineMonth(2023, 1), S::timelineYear(2024),
          S::timelineMonth(2022, 11)},
         {{2024, 2020}, {{2023, 1}, {2022, 11}, {2022, 3}}}},
        {"months of a selected year are dropped",
         {S::timelineYear(2023), S::timelineMonth(2023, 4), S::timelineMonth(2021, 4)},
         {{2023}, {{2021, 4}}}},
        {"collection items are ignored",
         {S::favorites(), S::album(QStringLiteral("a")), S::folder(QStringLiteral("f")), S::timelineMonth(2024, 12)},
         {{}, {{2024, 12}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimelineSelectionBuckets(c.selection), c.expected);
    }
}

} // namespace
} // namespace lv
