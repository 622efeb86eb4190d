/*
 * Checks the state that holds a library's collection tree and year counts and reloads them after a
 * change. The service answers no load by itself: it stores a continuation per load, and the test
 * resumes it with a value or an error. This lets a test bring in a second caller or a library
 * change while a load is under way. Settling is needed after starting a load, so that its
 * continuation exists, and after answering it, so that the state has taken the result in.
 */
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/screenshotphotolibraryservice.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "platform/async/continuation.h"
#include "platform/async/manualclock.h"
#include "platform/async/spawn.h"
#include "platform/photos/libraryerror.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Tree = QList<PhotoCollectionDescriptor>;

// Tree and year loads that wait until the test answers them.
class HeldLoadsService : public ScreenshotPhotoLibraryService {
public:
    Task<Tree> loadCollectionTree() override
    {
        return withCheckedContinuation<Tree>([this](Continuation<Tree> answer) { treeLoads.append(answer); });
    }
    Task<QList<PhotoLibraryYearCount>> loadYearCounts() override
    {
        return withCheckedContinuation<QList<PhotoLibraryYearCount>>(
            [this](Continuation<QList<PhotoLibraryYearCount>> answer) { yearLoads.append(answer); });
    }

    // Continuations stand in the order the loads began, so index 1 is the second load. The list
    // sizes also tell how many loads reached the service.
    QList<Continuation<Tree>> treeLoads;
    QList<Continuation<QList<PhotoLibraryYearCount>>> yearLoads;
};

// The id is made from the title, so two calls with the same title give equal trees.
Tree treeNamed(const QString& title)
{
    PhotoCollectionDescriptor album;
    album.id = QStringLiteral("album:") + title;
    album.title = title;
    return {album};
}

class LibraryRefreshStateTest : public ::testing::Test {
protected:
    void SetUp() override { Logger::clearRecentEntries(); }

    TaskHandle<void> loadTree()
    {
        return spawn([this] { return state.loadTree(); });
    }
    static int logged(const char* prefix)
    {
        int count = 0;
        for (const LogEntry& entry : Logger::recentEntries())
            count += entry.message.startsWith(QLatin1String(prefix)) ? 1 : 0;
        return count;
    }

    HeldLoadsService service;
    // No test here moves this clock, so none of the results depend on time passing.
    std::shared_ptr<ManualClock> manual = std::make_shared<ManualClock>();
    // Keeps using the service, so it is declared after it and destroyed before it.
    LibraryRefreshState state{service, std::make_shared<SystemAutoSyncClock>(manual)};
};

TEST_F(LibraryRefreshStateTest, CallersShareOneLoadPerGeneration)
{
    int treeChanges = 0;
    QObject::connect(&state, &LibraryRefreshState::treeChanged, [&] { ++treeChanges; });
    const auto first = loadTree();
    const auto second = loadTree();
    test::settle();
    // Two callers are waiting, but one load has been started, and its answer must finish both.
    ASSERT_EQ(service.treeLoads.size(), 1);
    service.treeLoads[0].resume(treeNamed(QStringLiteral("Trip")));
    test::settle();
    EXPECT_TRUE(first.isFinished() && second.isFinished());
    EXPECT_EQ(state.tree()->constFirst().title, QStringLiteral("Trip"));
    EXPECT_EQ(treeChanges, 1);
    // The tree is loaded and no change was noted, so this returns without a load. If it started
    // one it would never finish, since nothing answers it.
    test::run(state.loadTree());
    EXPECT_EQ(service.treeLoads.size(), 1);
}

TEST_F(LibraryRefreshStateTest, AFailureSharedByTwoCallersIsLoggedOnceAndRetriedLater)
{
    const auto first = loadTree();
    const auto second = loadTree();
    test::settle();
    // One error reaches both callers, but it is logged by the load they share and so appears once.
    service.treeLoads[0].resumeThrowing(LibraryError(LibraryErrorCode::internalError, QStringLiteral("broken")));
    test::settle();
    EXPECT_TRUE(state.treeLoadFailed());
    EXPECT_FALSE(state.tree());
    EXPECT_EQ(logged("Loading collections failed: "), 1);

    // A failure does not count as loaded: the next call asks the service again, even without a
    // library change in between.
    const auto retry = loadTree();
    test::settle();
    ASSERT_EQ(service.treeLoads.size(), 2);
    service.treeLoads[1].resume(treeNamed(QStringLiteral("Trip")));
    test::settle();
    EXPECT_FALSE(state.treeLoadFailed());
    EXPECT_TRUE(state.tree());
}

TEST_F(LibraryRefreshStateTest, AChangeDuringALoadDiscardsItsOutcome)
{
    const auto stale = spawn([this] { return state.loadYears(); });
    test::settle();
    // Arrives while the first load is still waiting, so the 2020 counts answered next are out of
    // date. The caller still finishes, but the years stay empty.
    state.noteLibraryChange(std::nullopt);
    service.yearLoads[0].resume(QList<PhotoLibraryYearCount>{{2020, 3}});
    test::settle();
    EXPECT_TRUE(stale.isFinished());
    EXPECT_TRUE(state.years().isEmpty());

    const auto fresh = spawn([this] { return state.loadYears(); });
    test::settle();
    // The discarded outcome left the years unloaded, so a second load is needed, and its 2021
    // counts are kept.
    ASSERT_EQ(service.yearLoads.size(), 2);
    service.yearLoads[1].resume(QList<PhotoLibraryYearCount>{{2021, 4}});
    test::settle();
    EXPECT_EQ(state.years(), (QList<PhotoLibraryYearCount>{{2021, 4}}));
    EXPECT_FALSE(state.yearsLoadFailed());
}

TEST_F(LibraryRefreshStateTest, AnEqualTreeIsNotAnnouncedAgain)
{
    int treeChanges = 0;
    QObject::connect(&state, &LibraryRefreshState::treeChanged, [&] { ++treeChanges; });
    for (int pass = 0; pass < 2; ++pass) {
        const auto load = loadTree();
        test::settle();
        service.treeLoads.constLast().resume(treeNamed(QStringLiteral("Trip")));
        test::settle();
        // Makes the tree out of date, so that the second pass really loads again. That gives two
        // loads, but one announcement, because both trees are equal.
        state.noteLibraryChange(std::nullopt);
    }
    EXPECT_EQ(service.treeLoads.size(), 2);
    EXPECT_EQ(treeChanges, 1);
}

} // namespace
} // namespace lv
