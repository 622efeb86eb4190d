/*
 * Checks that exported and total counts map to not exported, partial or complete. A total of zero
 * wins over the exported count, so 3 of 0 is not exported, while 6 of 5 still counts as complete.
 */
#include "model/records/monthexportstatus.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(MonthExportStatusTest, FollowsTheCounts)
{
    const struct {
        qint64 exported;
        qint64 total;
        MonthExportStatus expected;
    } cases[] = {
        {0, 0, MonthExportStatus::notExported},
        {0, 5, MonthExportStatus::notExported},
        {3, 0, MonthExportStatus::notExported},
        {2, 5, MonthExportStatus::partial},
        {5, 5, MonthExportStatus::complete},
        {6, 5, MonthExportStatus::complete},
    };
    for (const auto& c : cases)
        EXPECT_EQ(monthExportStatus(c.exported, c.total), c.expected) << c.exported << "/" << c.total;
}

} // namespace
} // namespace lv
