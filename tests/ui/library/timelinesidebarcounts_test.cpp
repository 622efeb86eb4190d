/*
 * Checks how the sidebar's counts gather a total and an edited count for the twelve months of the
 * years asked for, and what stays stored when one of the two fails. One test counts a real built
 * library; the others use a scripted service whose answers are swapped between refreshes. A
 * refresh normally runs to its end before the results are read, and the last test instead spawns
 * one so that it can be invalidated halfway.
 */
#include "ui/library/timelinesidebarcounts.h"

#include "libraryviewfixture.h"
#include "platform/async/spawn.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::run;
using Counts = TimelineSidebarCounts::MonthCounts;

Task<qint64> answer(qint64 value)
{
    co_return value;
}

Task<qint64> failure()
{
    throw PhotoLibraryError::assetUnavailable();
    // This line is not reached, but it makes the function a coroutine. The error therefore arises
    // inside the task, where the awaiting code meets it, and not in the call that creates the
    // task.
    co_return 0;
}

class TimelineSidebarCountsTest : public ::testing::Test {
protected:
    // Members are built in this order: the zone is in force before the library exists, and the
    // scripted service needs the library's manager. In UTC a photo's day falls in the same month
    // on any machine.
    test::TimeZoneScope zone{"UTC"};
    test::ManagerFixture library;
    test::ScriptedLibrary service{library.manager};
};

TEST_F(TimelineSidebarCountsTest, CountsEveryMonthOfTheLibrarysYearsWithUnpaddedKeys)
{
    test::addPlainMonth(library.builder.writer(), 2023, 1, 3);
    test::addPlainMonth(library.builder.writer(), 2024, 3, 2);
    test::LibraryBuilder::AssetSpec edited;
    edited.creationDate = test::dayIn(2024, 3, 9);
    edited.edited = true;
    library.builder.add(edited);
    TimelineSidebarCounts counts(library.manager);
    run(counts.refresh({2024, 2023}));

    EXPECT_EQ(counts.counts(2023, 1), (Counts{3, 0}));
    // Two plain photos and the edited one make a total of 3, of which 1 is edited.
    EXPECT_EQ(counts.counts(2024, 3), (Counts{3, 1}));
    EXPECT_TRUE(counts.countsByYearMonth().contains(QStringLiteral("2023-1")));
    EXPECT_FALSE(counts.countsByYearMonth().contains(QStringLiteral("2023-01")));
    // An empty month of a counted year is stored as zero, not left out. That is why two years give
    // 24 entries below, while monthsWithAssets names just the months above zero.
    EXPECT_EQ(counts.counts(2023, 2), (Counts{0, 0}));
    EXPECT_EQ(counts.monthsWithAssets(2023), QList<int>{1});
    EXPECT_EQ(counts.monthsWithAssets(2024), QList<int>{3});
    EXPECT_EQ(counts.countsByYearMonth().size(), 24);
    EXPECT_FALSE(counts.lastError());
}

TEST(TimelineSidebarCountsOrderTest, TheFirstYearLeadsOnceAndOnlyWhenListed)
{
    using Years = QList<int>;
    // The preferred year moves to the front if it is listed and is ignored if not. A repeated year
    // keeps its first place, so 2024, 2023, 2024 becomes 2024, 2023.
    const struct {
        Years years;
        std::optional<int> first;
        Years order;
    } cases[] = {
        {{2024, 2023, 2022}, std::nullopt, {2024, 2023, 2022}},
        {{2024, 2023, 2022}, 2022, {2022, 2024, 2023}},
        {{2024, 2023, 2022}, 2019, {2024, 2023, 2022}},
        {{2024, 2023, 2024}, 2024, {2024, 2023}},
        {{}, 2024, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimelineSidebarCounts::prioritizedYears(c.years, c.first), c.order);
}

TEST_F(TimelineSidebarCountsTest, AFailedCountIsRecordedAndKeepsOrDropsTheMonthAsItsHalfAllows)
{
    const PhotoFetchScope march = PhotoFetchScope::timeline(2024, 3);
    using Answer = std::function<Task<qint64>()>;
    const Answer five = [] { return answer(5); };
    const Answer two = [] { return answer(2); };
    const Answer fails = [] { return failure(); };
    // The total decides whether a month is kept: a new month without one is not stored, and a
    // stored month falls back on its old total. An edited count is not paired with a total from
    // another refresh, so 7 and 1 followed by a failed total and an edited count of 2 leaves 7
    // with no edited count.
    const struct {
        const char* name;
        std::optional<Counts> before;
        Answer total;
        Answer adjusted;
        std::optional<Counts> after;
        bool error;
    } cases[] = {
        {"both counted", std::nullopt, five, two, Counts{5, 2}, false},
        {"the edited count fails for a new month", std::nullopt, five, fails, Counts{5, std::nullopt}, true},
        {"the total fails for a stored month", Counts{7, 1}, fails, two, Counts{7, std::nullopt}, true},
        {"the total fails for a new month", std::nullopt, fails, two, std::nullopt, true},
        {"both fail for a stored month", Counts{7, 1}, fails, fails, Counts{7, std::nullopt}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineSidebarCounts counts(service);
        // A first refresh puts the earlier counts in place, with the same answer for all months.
        // The second refresh then brings the other months to 0.
        if (c.before) {
            service.total = [&](const PhotoFetchScope&) { return answer(c.before->total); };
            service.adjusted = [&](const PhotoFetchScope&) { return answer(*c.before->adjusted); };
            run(counts.refresh({2024}));
        }
        // The other months answer 0, so an error can come from March alone and no other month
        // appears in monthsWithAssets.
        service.total = [&](const PhotoFetchScope& scope) { return scope == march ? c.total() : answer(0); };
        service.adjusted = [&](const PhotoFetchScope& scope) { return scope == march ? c.adjusted() : answer(0); };
        run(counts.refresh({2024}));
        EXPECT_EQ(counts.counts(2024, 3), c.after);
        EXPECT_EQ(bool(counts.lastError()), c.error);
        EXPECT_EQ(counts.monthsWithAssets(2024), c.after ? QList<int>{3} : QList<int>{});
    }
}

TEST_F(TimelineSidebarCountsTest, ARefreshKeepsAKnownMonthsEditedCountUntilItsNewOneArrives)
{
    const PhotoFetchScope march = PhotoFetchScope::timeline(2024, 3);
    qint64 total = 7;
    qint64 adjusted = 1;
    // The scripts read the two variables by reference, so changing them below is enough to change
    // what the next refresh finds.
    service.total = [&](const PhotoFetchScope& scope) { return answer(scope == march ? total : 0); };
    service.adjusted = [&](const PhotoFetchScope& scope) { return answer(scope == march ? adjusted : 0); };
    TimelineSidebarCounts counts(service);
    run(counts.refresh({2024}));
    ASSERT_EQ(counts.counts(2024, 3), (Counts{7, 1}));

    total = 8;
    adjusted = 2;
    QList<std::optional<Counts>> shown;
    // Connected after the first refresh, this notes March as a listener would see it at each
    // signal.
    QObject::connect(&counts, &TimelineSidebarCounts::countsChanged,
                     [&] { shown.append(counts.counts(2024, 3)); });
    run(counts.refresh({2024}));
    // A single entry means two things: March was not shown as 8 without its edited count on the
    // way, and the eleven months that stayed at 0 sent no signal.
    EXPECT_EQ(shown, (QList<std::optional<Counts>>{Counts{8, 2}}));
}

TEST_F(TimelineSidebarCountsTest, ARefreshWithoutYearsClearsTheErrorAndAnInvalidationEndsARunningRefresh)
{
    service.total = [](const PhotoFetchScope&) { return failure(); };
    service.adjusted = [](const PhotoFetchScope&) { return answer(0); };
    TimelineSidebarCounts counts(service);
    run(counts.refresh({2024}));
    ASSERT_TRUE(counts.lastError());
    QSignalSpy changed(&counts, &TimelineSidebarCounts::countsChanged);
    // With no years there is nothing to count, so the old error goes but no change of counts is
    // announced.
    run(counts.refresh({}));
    EXPECT_FALSE(counts.lastError());
    EXPECT_EQ(changed.count(), 0);

    service.total = [](const PhotoFetchScope&) { return answer(4); };
    TaskHandle<void> refreshing = spawn([&counts] { return counts.refresh({2024, 2023}); });
    // The failed totals above stored no month, so the first entry to appear belongs to this
    // refresh and shows that it is under way when the invalidation comes.
    test::detail::spinUntil([&] { return !counts.countsByYearMonth().isEmpty(); }, QDeadlineTimer(5000));
    counts.invalidate();
    run(refreshing.value());
    // Gives late turns a chance to run, so that a result stored after the invalidation would show
    // up in the check below.
    test::settle();
    EXPECT_TRUE(counts.countsByYearMonth().isEmpty());
}

} // namespace
} // namespace lv
