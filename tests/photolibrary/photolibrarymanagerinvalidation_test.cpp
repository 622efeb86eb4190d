/*
 * Checks what an invalidation does to thumbnail revisions, cached counts and the refresh state
 * that tells views to reload. One call to invalidateCaches raises the library revision and the
 * refresh generation at once, while the refresh revision waits until a burst of changes has gone
 * quiet or pending changes are applied by hand. A change may name the assets and queries it
 * touched; where it names none, everything counts as changed. Time is a manual clock, so tests let
 * started work settle before they advance it.
 */
#include "photolibrary/photofetchqueries.h"
#include "photolibrary/screenshotphotolibraryservice.h"
#include "photolibraryfixture.h"
#include "platform/async/continuation.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Invalidation = ThumbnailContentRevisions::Invalidation;

// Numbers the names from 0, so ids("new", 12) gives new0 to new11. Calls with the same prefix
// overlap, which the cases below use to name assets that are already tracked.
QSet<QString> ids(const QString& prefix, int count)
{
    QSet<QString> result;
    for (int n = 0; n < count; ++n)
        result.insert(prefix + QString::number(n));
    return result;
}

TEST(PhotoLibraryManagerInvalidationTest, ThumbnailsAreTrackedOneByOneUpTo512)
{
    // Each case starts with 500 tracked assets. 12 new ones make 512, which still fits; 13 make
    // 513, so tracking is given up for one global revision and the list is emptied. In the third
    // case 30 of the 42 changed names are tracked already, so the total is again 512.
    const struct {
        const char* name;
        QSet<QString> changed;
        Invalidation expected;
        qsizetype trackedAfter;
    } cases[] = {
        {"512 in all", ids("new", 12), Invalidation::perAsset, 512},
        {"513 in all", ids("new", 13), Invalidation::global, 0},
        {"tracked ones count once", ids("old", 30) + ids("new", 12), Invalidation::perAsset, 512},
        {"nothing changed", {}, Invalidation::none, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ManagerFixture fixture;
        PhotoLibraryManager& manager = fixture.manager;
        manager.invalidateCaches(ids("old", 500), std::nullopt);
        // The key carries revision 1, the one old1 has after the first invalidation.
        const DecodedThumbnailCache::Key key{QStringLiteral("old1"), QSizeF(8, 8), ThumbnailDeliveryMode::fast, 1};
        test::run(manager.decodedThumbnailCache().image(key, [](const auto&) -> Task<std::optional<QImage>> {
            co_return QImage(8, 8, QImage::Format_RGB32);
        }));
        const qint64 revisionBefore = manager.libraryRevision();

        manager.invalidateCaches(c.changed, std::nullopt);
        EXPECT_EQ(manager.thumbnailRevisions().trackedRevisionCount(), c.trackedAfter);
        EXPECT_EQ(manager.libraryRevision(), revisionBefore + 1);
        EXPECT_EQ(manager.nextThumbnailContentRevision(), c.expected == Invalidation::none ? 1 : 2);
        // A change to single assets leaves the stored image in place, even when old1 itself
        // changed: its revision is part of the key, so a request at the new revision does not find
        // the old image. A global change empties the cache.
        EXPECT_EQ(manager.decodedThumbnailCache().storedCount(), c.expected == Invalidation::global ? 0 : 1);
        const bool old1Moved = c.expected == Invalidation::global || c.changed.contains(QStringLiteral("old1"));
        EXPECT_EQ(manager.thumbnailContentRevision(QStringLiteral("old1")), old1Moved ? 2 : 1);
        // An asset that was not named reads 0 until a global change, which lifts it to the new
        // revision along with the rest.
        EXPECT_EQ(manager.thumbnailContentRevision(QStringLiteral("untouched")), c.expected == Invalidation::global ? 2 : 0);
    }
}

TEST(PhotoLibraryManagerInvalidationTest, BurstsRaiseTheGenerationAtOnceAndTheRevisionOnceAfterTheLastChange)
{
    test::ManagerFixture fixture;
    LibraryRefreshState& refresh = fixture.manager.libraryRefresh();
    fixture.manager.invalidateCaches(std::nullopt, std::nullopt);
    // Lets the delayed refresh start waiting on the manual clock. If the clock were advanced
    // first, the wait would begin too late and the times below would not hold.
    test::settle();
    fixture.manual->advance(0.3);
    test::settle();
    fixture.manager.invalidateCaches(std::nullopt, std::nullopt);
    test::settle();
    EXPECT_EQ(refresh.generation(), 2);
    // The second change came at 0.3 s and starts the wait of 0.5 s anew. At 0.79 s nothing has
    // happened yet; at 0.8 s the revision rises, once for both changes.
    fixture.manual->advance(0.49);
    test::settle();
    EXPECT_EQ(refresh.revision(), 0);
    fixture.manual->advance(0.01);
    test::settle();
    EXPECT_EQ(refresh.revision(), 1);
    // A long quiet time shows that the first change left no second refresh behind.
    fixture.manual->advance(5);
    test::settle();
    EXPECT_EQ(refresh.revision(), 1);
}

TEST(PhotoLibraryManagerInvalidationTest, QueryChangeMapsDecideWhichViewsReload)
{
    const PhotoLibraryQuery a{PhotoFetchScope::favorites(), std::nullopt};
    const PhotoLibraryQuery b{PhotoFetchScope::timeline(2024, 5), std::nullopt};
    // Has the same scope as b but is a different query, so an entry for b must not decide for c.
    const PhotoLibraryQuery c{PhotoFetchScope::timeline(2024, 5), 2};
    // A query stays as it is only if each change of the burst has a map that says false for it. In
    // the fifth case a is false twice and stays, b is false and then true and moves, and c is
    // missing and moves. An empty map or no map moves all three.
    const struct {
        const char* name;
        QList<std::optional<QueryChanges>> changes;
        QList<qint64> revisions; // of a, b, c after the burst
    } cases[] = {
        {"false keeps, missing moves", {QueryChanges{{a, false}}}, {0, 1, 1}},
        {"true moves", {QueryChanges{{a, true}, {b, false}}}, {1, 0, 1}},
        {"empty map moves all", {QueryChanges{}}, {1, 1, 1}},
        {"no map moves all", {std::nullopt}, {1, 1, 1}},
        {"false in every change keeps", {QueryChanges{{a, false}, {b, false}}, QueryChanges{{a, false}, {b, true}}},
         {0, 1, 1}},
        {"one change without a map moves all", {QueryChanges{{a, false}}, std::nullopt}, {1, 1, 1}},
        {"a later empty map moves all", {QueryChanges{{a, false}}, QueryChanges{}}, {1, 1, 1}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        test::ManagerFixture fixture;
        LibraryRefreshState& refresh = fixture.manager.libraryRefresh();
        for (const PhotoLibraryQuery& query : {a, b, c})
            refresh.markLoaded(query);
        for (const std::optional<QueryChanges>& change : testCase.changes)
            fixture.manager.invalidateCaches(std::nullopt, change);
        // The source revision follows the generation as soon as the change is noted, before
        // pending changes are applied; a query that is kept stays at 0.
        EXPECT_EQ(refresh.sourceRevision(a), testCase.revisions[0] == 0 ? 0 : refresh.generation());
        refresh.applyPendingChanges();
        EXPECT_EQ((QList<qint64>{refresh.revision(a), refresh.revision(b), refresh.revision(c)}), testCase.revisions);
    }
    // A query that was not marked as loaded reads 0 for both revisions.
    test::ManagerFixture fixture;
    EXPECT_EQ(fixture.manager.libraryRefresh().revision(a), 0);
    EXPECT_EQ(fixture.manager.libraryRefresh().sourceRevision(a), 0);
}

TEST(PhotoLibraryManagerInvalidationTest, CachedCountsWaitForEveryChainedInvalidationAfterItsHook)
{
    QList<Continuation<>> hooks;
    QList<bool> filledWhenHookRan;
    int waits = 0;
    // Declared before the manager because the hook captures it, and filled in after the manager
    // exists. No invalidation may run before that, as the hook would use a null pointer.
    std::shared_ptr<CollectionCountCache> cache;
    PhotoLibraryManager manager(
        std::make_shared<ScreenshotPhotoLibraryService>(),
        [&]() -> Task<void> {
            filledWhenHookRan.append(cache->storedValue(QStringLiteral("k")).has_value());
            // Parks the invalidation until the test resumes the stored continuation, so each step
            // can be looked at while it is held.
            Task<void> held = withCheckedContinuation<void>([&](Continuation<> resume) { hooks.append(resume); });
            co_await std::move(held);
        },
        [&] { ++waits; });
    cache = std::make_shared<CollectionCountCache>(manager.collectionCountCache());
    test::run(cache->value(QStringLiteral("k"), []() -> Task<qint64> { co_return 7; }));

    // The two invalidations are chained: the second hook does not run until the first one is
    // resumed, so there is one hook at first. The count requested after them has to wait for both.
    manager.invalidateCaches(std::nullopt, std::nullopt);
    manager.invalidateCaches(std::nullopt, std::nullopt);
    const auto count = spawn([&] { return manager.cachedAssetCount(PhotoFetchScope::favorites()); });
    test::settle();
    ASSERT_EQ(hooks.size(), 1);
    // The hook runs before the counts are dropped, so it still finds the stored 7; after the
    // resume the value is gone.
    EXPECT_EQ(filledWhenHookRan, QList<bool>{true});
    hooks[0].resume();
    test::settle();
    EXPECT_FALSE(cache->storedValue(QStringLiteral("k")));
    ASSERT_EQ(hooks.size(), 2);
    EXPECT_FALSE(count.isFinished());
    hooks[1].resume();
    test::settle();
    EXPECT_TRUE(count.isFinished());
    EXPECT_GE(waits, 1);
}

TEST(PhotoLibraryManagerInvalidationTest, ACachedCountIsNeverOlderThanTheLastInvalidation)
{
    test::ManagerFixture fixture;
    fixture.addPlainAssets(2);
    const PhotoFetchScope year = PhotoFetchScope::timeline(2020, std::nullopt);
    EXPECT_EQ(test::run(fixture.manager.cachedAssetCount(year)), 2);
    // The manager was not started and is not told of this asset, so the cached 2 stands until the
    // invalidation below, after which the count is 3.
    fixture.addPlainAssets(1);
    EXPECT_EQ(test::run(fixture.manager.cachedAssetCount(year)), 2);
    fixture.manager.invalidateCaches(std::nullopt, std::nullopt);
    EXPECT_EQ(test::run(fixture.manager.cachedAssetCount(year)), 3);
    EXPECT_EQ(test::run(fixture.manager.cachedAdjustedAssetCount(year)), 0);
}

} // namespace
} // namespace lv
