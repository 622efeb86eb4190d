/*
 * Checks that RelativeDateFormatter words the distance between two dates in the largest unit that
 * is not zero and takes its words from the given locale.
 */
#include "platform/core/relativedateformatter.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(RelativeDateFormatterTest, CountsInTheLargestNonZeroUnitBothWays)
{
    const Date now(700000000);
    const struct {
        // Seconds from now, negative for the past. What is left below the chosen unit is cut, not
        // rounded: 2 h 59 min back is "2 hr. ago", and 45 days back is one month.
        double offset;
        const char* expected;
    } cases[] = {
        {-1, "1 sec. ago"},
        {-59, "59 sec. ago"},
        {-60, "1 min. ago"},
        {-3599, "59 min. ago"},
        {-2 * 3600 - 59 * 60, "2 hr. ago"},
        {-86400 * 3 - 3600, "3 days ago"},
        {-86400 * 8, "1 wk. ago"},
        {-86400 * 45, "1 mo. ago"},
        {-86400 * 800, "2 yr. ago"},
        {30, "in 30 sec."},
        {5 * 60 + 10, "in 5 min."},
        {3600, "in 1 hr."},
        {86400 * 2, "in 2 days"},
    };
    const RelativeDateFormatter formatter(QLocale(QStringLiteral("en_US")));
    for (const auto& c : cases)
        EXPECT_EQ(formatter.format(now.addingSeconds(c.offset), now), QString::fromUtf8(c.expected)) << c.offset;
}

TEST(RelativeDateFormatterTest, WordsComeFromTheLocale)
{
    const Date now(700000000);
    EXPECT_EQ(RelativeDateFormatter(QLocale(QStringLiteral("de_DE"))).format(now.addingSeconds(-120), now),
              QStringLiteral("vor 2 Min."));
}

} // namespace
} // namespace lv
