/*
 * Checks that runPartsInParallel calls its function once for each part number and hands back the
 * error of the lowest failing part, and that partStart gives the cut points between parts.
 */
#include "platform/core/parallelparts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace lv {
namespace {

TEST(ParallelPartsTest, RunsEveryPartOnceAndCutsItemsEvenlyInOrder)
{
    std::vector<std::atomic<int>> runs(5);
    runPartsInParallel(5, [&runs](int part) { ++runs[size_t(part)]; });
    for (const std::atomic<int>& count : runs)
        EXPECT_EQ(count.load(), 1);

    EXPECT_EQ(partStart(10, 0, 4), 0);
    // The cut points fit items * part / parts rounded down: 10 * 1 / 4 gives 2, 10 * 3 / 4 gives
    // 7.
    EXPECT_EQ(partStart(10, 1, 4), 2);
    EXPECT_EQ(partStart(10, 3, 4), 7);
    EXPECT_EQ(partStart(10, 4, 4), 10);
    EXPECT_EQ(partStart(2, 1, 4), 0);
    EXPECT_EQ(partStart(2, 4, 4), 2);
}

TEST(ParallelPartsTest, RethrowsTheLowestFailingPartAfterAllHaveEnded)
{
    std::atomic<int> ended = 0;
    try {
        runPartsInParallel(4, [&ended](int part) {
            ++ended;
            if (part >= 1)
                throw std::runtime_error(std::to_string(part));
        });
        FAIL() << "no part's error came back";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "1");
    }
    EXPECT_EQ(ended.load(), 4);
}

} // namespace
} // namespace lv
