/*
 * Checks how a grid turns asset descriptors into a window of thumbnail assets and keeps the
 * service's preheating in step with it. A pass looks the assets up, takes them as the new window,
 * then asks the service to start preheating the new ones and stop the old ones. The recording
 * service notes these calls and can hold a lookup, so a test can change or destroy the grid in the
 * middle of a pass. Such tests settle first, to let the pass reach the held lookup, and then
 * release it.
 */
#include "photolibrary/gridthumbnailassets.h"
#include "photolibrary/screenshotphotolibraryservice.h"
#include "platform/async/continuation.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

QStringList ids(const QList<ThumbnailAsset>& assets)
{
    QStringList result;
    for (const ThumbnailAsset& asset : assets)
        result.append(asset.descriptor().id);
    return result;
}

// The made-up library, recording thumbnail lookups and preheat updates; lookups
// can be held until the test lets them go.
class RecordingService : public ScreenshotPhotoLibraryService {
public:
    // Not a coroutine itself, so the lookup is recorded at the call and not when the returned task
    // runs.
    Task<QList<ThumbnailAsset>> thumbnailAssets(const QStringList& localIdentifiers) override
    {
        lookups.append(localIdentifiers);
        return lookup(localIdentifiers);
    }

    // Recorded when asked: a grid that goes asks on its way out and runs the task later.
    Task<void> updateThumbnailPreheat(const QList<ThumbnailAsset>& start, const QList<ThumbnailAsset>& stop) override
    {
        preheats.append({ids(start), ids(stop)});
        // Runs while the grid is still asking, so a test sees the grid's state at that very
        // moment.
        if (onPreheat)
            onPreheat();
        return ScreenshotPhotoLibraryService::updateThumbnailPreheat(start, stop);
    }

    void release()
    {
        test::settle();
        // The list is emptied before anything is resumed. A resumed pass may hold a new lookup,
        // which then waits for the next release and doesn't change the list being walked.
        for (const auto& continuation : std::exchange(held, {}))
            continuation.resume();
        test::settle();
    }

    bool holdLookups = false;
    std::function<void()> onPreheat;
    QList<QStringList> lookups;
    QList<std::pair<QStringList, QStringList>> preheats;

private:
    // Takes the identifiers by value, because the coroutine can be suspended long after the
    // caller's list is gone.
    Task<QList<ThumbnailAsset>> lookup(QStringList localIdentifiers)
    {
        if (holdLookups)
            co_await withCheckedContinuation<void>([this](Continuation<void> c) { held.push_back(c); });
        co_return co_await ScreenshotPhotoLibraryService::thumbnailAssets(localIdentifiers);
    }

    std::vector<Continuation<void>> held;
};

// Numbers start at 1: prefix a with count 3 gives a-1, a-2 and a-3.
QList<AssetDescriptor> descriptors(const QString& prefix, int count)
{
    QList<AssetDescriptor> result;
    for (int n = 1; n <= count; ++n) {
        AssetDescriptor descriptor;
        descriptor.id = prefix + u'-' + QString::number(n);
        result.append(descriptor);
    }
    return result;
}

TEST(GridThumbnailAssetsTest, AWindowIsCutTo500AndReplacesThePreviousOne)
{
    RecordingService service;
    GridThumbnailAssets grid(service);
    // Of 620 descriptors the first 500 are kept, so the last one looked up is a-500.
    test::run(grid.update(descriptors("a", 620)));
    ASSERT_EQ(service.lookups.size(), 1);
    EXPECT_EQ(service.lookups[0].size(), 500);
    EXPECT_EQ(service.lookups[0].last(), "a-500");
    EXPECT_EQ(grid.window().size(), 500);

    test::run(grid.update(descriptors("b", 2)));
    // The second pass starts the two new assets and stops all 500 of the old window.
    ASSERT_EQ(service.preheats.size(), 2);
    EXPECT_EQ(service.preheats[1].first, (QStringList{"b-1", "b-2"}));
    EXPECT_EQ(service.preheats[1].second.size(), 500);
    EXPECT_EQ(ids(grid.window()), (QStringList{"b-1", "b-2"}));
}

// Caching may open files as soon as it starts: a tile asking for its asset then,
// and anyone checking what is preheated, must already see the new window.
TEST(GridThumbnailAssetsTest, AWindowIsReportedBeforeItsPreheatStarts)
{
    RecordingService service;
    GridThumbnailAssets grid(service);
    QList<QStringList> reported;
    service.onPreheat = [&] { reported.append(ids(grid.window())); };
    test::run(grid.update(descriptors("a", 2)));
    test::run(grid.update(descriptors("b", 1)));
    grid.setActive(false);
    // The empty list serves to get a handle to wait on. Together with the deactivation it leads to
    // one more preheat call, made when the window is already empty.
    test::run(grid.startPreheat({}).value());
    EXPECT_EQ(reported, (QList<QStringList>{{"a-1", "a-2"}, {"b-1"}, {}}));
}

TEST(GridThumbnailAssetsTest, WindowsArrivingDuringAPassLeadToOneMorePassWithTheNewest)
{
    RecordingService service;
    service.holdLookups = true;
    GridThumbnailAssets grid(service);
    const TaskHandle<void> loop = grid.startPreheat(descriptors("a", 1));
    test::settle();
    // A pass is running, so the call joins its loop and returns the same handle.
    EXPECT_EQ(grid.startPreheat(descriptors("b", 1)), loop);
    grid.startPreheat(descriptors("c", 1));
    grid.startPreheat(descriptors("d", 1));
    // The first release lets the lookup of a-1 finish, the second that of d-1. The windows b and c
    // were replaced while waiting and are never looked up.
    service.release();
    service.release();
    test::run(loop.value());
    EXPECT_EQ(service.lookups, (QList<QStringList>{{"a-1"}, {"d-1"}}));
    EXPECT_EQ(ids(grid.window()), QStringList{"d-1"});
}

TEST(GridThumbnailAssetsTest, DeactivationStopsPreheatingTheWholeWindow)
{
    RecordingService service;
    GridThumbnailAssets grid(service);
    test::run(grid.update(descriptors("a", 3)));
    grid.setActive(false);
    test::run(grid.startPreheat({}).value());
    ASSERT_EQ(service.preheats.size(), 2);
    EXPECT_EQ(service.preheats[1], (std::pair<QStringList, QStringList>{{}, {"a-1", "a-2", "a-3"}}));
    EXPECT_TRUE(grid.window().isEmpty());
    // The update still reaches the service, which gives the third preheat entry read below, but
    // with nothing to start.
    test::run(grid.update(descriptors("b", 1)));
    EXPECT_TRUE(service.preheats[2].first.isEmpty()) << "an inactive grid preheats nothing";
}

// A pane replaced by another: the decodes still queued for its window give way.
TEST(GridThumbnailAssetsTest, AGridThatGoesStopsThePreheatOfItsWindow)
{
    RecordingService service;
    auto grid = std::make_unique<GridThumbnailAssets>(service);
    test::run(grid->update(descriptors("a", 2)));
    grid.reset();
    // The destructor can't wait for the stop it asked for, so the task is given time to run here.
    test::settle();
    ASSERT_EQ(service.preheats.size(), 2);
    EXPECT_EQ(service.preheats[1], (std::pair<QStringList, QStringList>{{}, {"a-1", "a-2"}}));
}

// The window closing frees the grid before the library service goes.
TEST(GridThumbnailAssetsTest, ALoopOutlivingItsGridLeavesTheServiceAlone)
{
    RecordingService service;
    service.holdLookups = true;
    auto grid = std::make_unique<GridThumbnailAssets>(service);
    // The handle is dropped, yet the loop goes on and waits in the held lookup.
    grid->startPreheat(descriptors("a", 1));
    test::settle();
    grid.reset();
    // The lookup now returns to a loop whose grid is gone. It must end there and not ask for a
    // preheat.
    service.release();
    EXPECT_TRUE(service.preheats.isEmpty());
}

TEST(GridThumbnailAssetsTest, TilesGetTheirAssetAtTheRequestedRevision)
{
    RecordingService service;
    GridThumbnailAssets grid(service);
    test::run(grid.update(descriptors("a", 2)));
    // Tells the grid whether the tile still wants its asset.
    const auto current = [] { return true; };

    // Revision 0 is what the window holds, so the asset comes from there and the lookup count
    // stays at 1.
    const auto inWindow = test::run(grid.thumbnailAsset("a-2", 0, current));
    ASSERT_TRUE(inWindow);
    EXPECT_EQ(service.lookups.size(), 1);

    // Revision 5 differs from the window's, so this one asset is looked up again and returned
    // stamped with 5.
    const auto restamped = test::run(grid.thumbnailAsset("a-2", 5, current));
    ASSERT_TRUE(restamped);
    EXPECT_EQ(restamped->contentRevision(), 5);
    EXPECT_EQ(service.lookups.last(), QStringList{"a-2"});

    // Neither a tile that has moved on nor an inactive grid gets an asset, and neither costs a
    // lookup: the count stays at 2.
    EXPECT_FALSE(test::run(grid.thumbnailAsset("a-1", 0, [] { return false; })));
    grid.setActive(false);
    EXPECT_FALSE(test::run(grid.thumbnailAsset("a-1", 0, current)));
    EXPECT_EQ(service.lookups.size(), 2);
}

} // namespace
} // namespace lv
