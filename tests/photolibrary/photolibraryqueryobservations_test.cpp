/*
 * Tests the bookkeeping that keeps the latest snapshot of an observed query, and the step that
 * carries a snapshot across a library change. A query is first retained, then given a ticket when
 * its fetch begins, and the fetched snapshot is stored only if that ticket still holds. Later
 * changes advance the stored snapshots, and a query's last release drops its own. Plain integers
 * serve as snapshots here, while the final test runs queryChanged on a real library.
 */
#include "photolibrary/photolibraryqueryobservations.h"
#include "photolibrary/querychange.h"
#include "platform/photos/librarychange.h"
#include "platform/photos/librarychangeobserver.h"
#include "support/librarybuilder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace lv {
namespace {

// A stand-in for a library change: the snapshots it changes, and those it touches without changing.
struct FakeChange {
    QSet<int> changed;
    QSet<int> touched;
};

struct FakeQueryChange {
    int snapshot;
    bool changed;
};

// Found for the fake types by argument-dependent lookup when applyChanges is instantiated. Adding
// 100 makes an advanced snapshot recognisable: for changed {1} and touched {2}, 1 gives 101 and
// true, 2 gives 102 and false, and 3 stays 3 and false.
FakeQueryChange queryChanged(int snapshot, const FakeChange& change)
{
    const bool touched = change.changed.contains(snapshot) || change.touched.contains(snapshot);
    return {touched ? snapshot + 100 : snapshot, change.changed.contains(snapshot)};
}

const PhotoLibraryQuery kFavorites{PhotoFetchScope::favorites(), std::nullopt};
const PhotoLibraryQuery kFavoriteImages{PhotoFetchScope::favorites(), 1};
const PhotoLibraryQuery kMarch{PhotoFetchScope::timeline(2024, 3), std::nullopt};

TEST(PhotoLibraryQueryObservationsTest, OnlyTheLatestTicketOfAnObservedQueryStoresBeforeAChange)
{
    const struct {
        const char* name;
        std::function<bool(PhotoLibraryQueryObservations<int>&)> scenario;
    } cases[] = {
        {"unobserved query gets no ticket",
         [](auto& observations) { return !observations.ticket(kMarch, 1).has_value(); }},
        {"current ticket stores",
         [](auto& observations) {
             const auto ticket = observations.ticket(kFavorites, 1);
             return observations.storeSnapshot(1, *ticket, 1) && observations.snapshot(kFavorites) == 1;
         }},
        {"library changed during the fetch",
         [](auto& observations) {
             // The ticket is taken at library state 1 and the store happens at state 2, so the
             // fetched snapshot may lack the change and is refused.
             const auto ticket = observations.ticket(kFavorites, 1);
             return !observations.storeSnapshot(1, *ticket, 2) && !observations.snapshot(kFavorites);
         }},
        {"an earlier ticket is refused even when it finishes last",
         [](auto& observations) {
             // Taking the second ticket already outdates the first, so the order in which the
             // fetches finish does not matter: 2 stays stored and 1 is refused.
             const auto earlier = observations.ticket(kFavorites, 1);
             const auto later = observations.ticket(kFavorites, 1);
             return observations.storeSnapshot(2, *later, 1) && !observations.storeSnapshot(1, *earlier, 1)
                 && observations.snapshot(kFavorites) == 2;
         }},
        {"the last view left during the fetch",
         [](auto& observations) {
             // With no observer left the release also voids the outstanding ticket, so a late
             // fetch cannot bring the snapshot back.
             const auto ticket = observations.ticket(kFavorites, 1);
             observations.releaseQueryObservation(kFavorites);
             return !observations.storeSnapshot(1, *ticket, 1) && !observations.snapshot(kFavorites)
                 && !observations.ticket(kFavorites, 1);
         }},
        {"a query with another media type is another key",
         [](auto& observations) { return !observations.ticket(kFavoriteImages, 1).has_value(); }},
    };
    for (const auto& c : cases) {
        PhotoLibraryQueryObservations<int> observations;
        observations.retainQueryObservation(kFavorites);
        EXPECT_TRUE(c.scenario(observations)) << c.name;
    }
}

TEST(PhotoLibraryQueryObservationsTest, ConsumersAreCountedAndTheLastReleaseDropsTheSnapshot)
{
    PhotoLibraryQueryObservations<int> observations;
    observations.retainQueryObservation(kFavorites);
    observations.retainQueryObservation(kFavorites);
    ASSERT_TRUE(observations.storeSnapshot(1, *observations.ticket(kFavorites, 0), 0));
    observations.releaseQueryObservation(kFavorites);
    EXPECT_EQ(observations.snapshot(kFavorites), 1);
    observations.releaseQueryObservation(kFavorites);
    EXPECT_FALSE(observations.isObserved(kFavorites));
    EXPECT_FALSE(observations.snapshot(kFavorites));
    // This release is one more than the retains; the retain after it has to start without the old
    // snapshot.
    observations.releaseQueryObservation(kFavorites);
    observations.retainQueryObservation(kFavorites);
    EXPECT_FALSE(observations.snapshot(kFavorites));
}

TEST(PhotoLibraryQueryObservationsTest, ChangesAdvanceSnapshotsAndReportOnlyQueriesWithOne)
{
    PhotoLibraryQueryObservations<int> observations;
    for (const auto& query : {kFavorites, kFavoriteImages, kMarch})
        observations.retainQueryObservation(query);
    // No query has a snapshot yet, so there is nothing to advance or report. kMarch stays in that
    // state and is absent from the later result too.
    EXPECT_TRUE(observations.applyChanges(FakeChange{{1}, {}}).isEmpty());
    observations.storeSnapshot(1, *observations.ticket(kFavorites, 0), 0);
    observations.storeSnapshot(2, *observations.ticket(kFavoriteImages, 0), 0);

    const auto changes = observations.applyChanges(FakeChange{{1}, {2}});
    // A touched query is reported with false, yet its snapshot moves on to 102 as well.
    EXPECT_EQ(changes, (QHash<PhotoLibraryQuery, bool>{{kFavorites, true}, {kFavoriteImages, false}}));
    EXPECT_EQ(observations.snapshot(kFavorites), 101);
    EXPECT_EQ(observations.snapshot(kFavoriteImages), 102);
}

// Collects the library's change notifications, which arrive on its watcher thread.
class ChangeCollector : public LibraryChangeObserver {
public:
    void photoLibraryDidChange(const LibraryChange& change) override
    {
        std::lock_guard lock(m_mutex);
        m_changes.push_back(change);
        m_arrived.notify_all();
    }

    std::optional<LibraryChange> next()
    {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before waiting, so a change that arrived earlier is returned at
        // once. After five seconds without one the result is empty, and the test fails instead of
        // hanging.
        if (!m_arrived.wait_for(lock, std::chrono::seconds(5), [this] { return !m_changes.empty(); }))
            return std::nullopt;
        LibraryChange change = m_changes.front();
        m_changes.erase(m_changes.begin());
        return change;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<LibraryChange> m_changes;
};

TEST(QueryChangeTest, FollowsRealLibraryEdits)
{
    test::LibraryBuilder builder;
    const QStringList ids = builder.addAll({{.creationDate = Date(100)}, {.creationDate = Date(200)}});
    const QString album = builder.writer().createAlbum("Trip");
    builder.writer().addToAlbum(album, {ids[0]});
    const auto library = builder.open();
    FetchOptions byDate;
    byDate.sort = FetchOptions::Sort::creationDateAscending;
    const FetchResult<Asset> everything = library->fetchAssets(byDate);
    const FetchResult<Asset> trip = library->fetchAssets(library->fetchAssetCollections({album}).object(0), byDate);
    ChangeCollector collector;
    library->registerChangeObserver(&collector);

    builder.writer().setFavorite(ids[1], true);
    const auto change = collector.next();
    // Unregistered before the assertion, because a failing ASSERT_TRUE leaves the test at once and
    // the library would keep a pointer to the destroyed collector.
    library->unregisterChangeObserver(&collector);
    ASSERT_TRUE(change);

    const QueryChange favourited = queryChanged(everything, *change);
    EXPECT_TRUE(favourited.changed);
    EXPECT_TRUE(favourited.snapshot.object(1).isFavorite);
    // The album holds just ids[0], and the favourite was set on ids[1], so its content is the
    // same.
    const QueryChange untouched = queryChanged(trip, *change);
    EXPECT_FALSE(untouched.changed);
    EXPECT_EQ(untouched.snapshot.localIdentifiers(), QStringList{ids[0]});
    EXPECT_FALSE(untouched.snapshot.object(0).isFavorite);
}

} // namespace
} // namespace lv
