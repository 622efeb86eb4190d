/*
 * Sends a std::unique_ptr, which cannot be copied, through a task, a spawned handle and a task
 * group, so a copy of the result anywhere on the way would not compile.
 */
#include "platform/async/spawn.h"
#include "platform/async/taskgroup.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

#include <memory>

namespace lv {
namespace {

using Box = std::unique_ptr<int>;

Task<Box> makeBox(int value)
{
    co_return std::make_unique<int>(value);
}

TEST(MoveOnlyResultTest, TravelsThroughTasksHandlesAndGroups)
{
    EXPECT_EQ(*test::run(makeBox(1)), 1);

    const auto handle = spawn([] { return makeBox(2); });
    EXPECT_EQ(*test::run(handle.value()), 2);

    const auto sum = [](TaskGroup<Box>& group) -> Task<int> {
        group.add(makeBox(3));
        group.add(makeBox(4));
        int total = 0;
        // Each next() gives an optional holding a Box, hence the two dereferences. Adding up makes
        // the order of completion irrelevant.
        while (auto box = co_await group.next())
            total += **box;
        co_return total;
    };
    EXPECT_EQ(test::run(withTaskGroup<Box>(sum)), 7);
}

} // namespace
} // namespace lv
