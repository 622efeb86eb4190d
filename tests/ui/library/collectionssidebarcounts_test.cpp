/*
 * Checks how the sidebar's numbers come about: a collection tree is flattened into count requests,
 * the requests are counted with a limit on how many run at once, fresh counts are merged with the
 * shown ones, and folders get the sum of what lies below them. The first three tests call static
 * functions on hand-made descriptors and need no library. The last runs on the collections
 * fixture, where a scripted count sleeps on a manual clock so that each batch can be watched as it
 * starts.
 */
#include "ui/library/collectionssidebarcounts.h"

#include "collectionsfixture.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Kind = PhotoCollectionDescriptor::Kind;
using test::run;
using test::settle;

// One name serves as identifier and title: node(Kind::album, "Trip") gets the id "album:Trip", the
// local identifier "Trip" and the title "Trip". A kind other than folder or album falls to the
// shared-album prefix.
PhotoCollectionDescriptor node(Kind kind, const QString& local, QList<PhotoCollectionDescriptor> children = {})
{
    const QString prefix = kind == Kind::folder  ? QStringLiteral("folder:")
                         : kind == Kind::album   ? QStringLiteral("album:")
                                                 : QStringLiteral("shared-album:");
    return {prefix + local, local, local, kind, {}, std::move(children)};
}

// Travel: Trip, Alps, Old (Early); Empty; Friends (shared).
QList<PhotoCollectionDescriptor> tree()
{
    return {node(Kind::folder, QStringLiteral("Travel"),
                 {node(Kind::album, QStringLiteral("Trip")), node(Kind::album, QStringLiteral("Alps")),
                  node(Kind::folder, QStringLiteral("Old"), {node(Kind::album, QStringLiteral("Early"))})}),
            node(Kind::folder, QStringLiteral("Empty")), node(Kind::sharedAlbum, QStringLiteral("Friends")),
            {QStringLiteral("album:"), std::nullopt, QStringLiteral("No id"), Kind::album, {}, {}}};
}

TEST(CollectionsSidebarCountsTest, RequestsWalkTheTreeDepthFirstSkippingFoldersAndAlbumsWithoutId)
{
    QList<CollectionCountRequest> requests;
    CollectionsSidebarCounts::collectCountRequests(tree(), requests);
    // The lists are compared in order: Early, inside Old, comes before Friends because Travel is
    // walked to its end first. The album without a local identifier has no scope to ask for and
    // yields no request.
    EXPECT_EQ(requests, (QList<CollectionCountRequest>{
                            {QStringLiteral("album:Trip"), PhotoFetchScope::album(QStringLiteral("Trip"))},
                            {QStringLiteral("album:Alps"), PhotoFetchScope::album(QStringLiteral("Alps"))},
                            {QStringLiteral("album:Early"), PhotoFetchScope::album(QStringLiteral("Early"))},
                            {QStringLiteral("shared-album:Friends"), PhotoFetchScope::sharedAlbum(QStringLiteral("Friends"))},
                        }));
}

TEST(CollectionsSidebarCountsTest, FoldersSumEveryAlbumBelowThemOnce)
{
    const struct {
        const char* name;
        QHash<QString, qint64> counts;
        qint64 travel;
        qint64 old;
    } cases[] = {
        {"all counted", {{QStringLiteral("album:Trip"), 10}, {QStringLiteral("album:Alps"), 5}, {QStringLiteral("album:Early"), 3}}, 18, 3},
        {"none counted yet", {}, 0, 0},
        {"a stale folder sum is replaced", {{QStringLiteral("album:Trip"), 1}, {QStringLiteral("folder:Old"), 50}}, 1, 0},
    };
    // In the last case Alps and Early have no count and add 0, so Travel is 1 + 0 + 0 = 1. The 50
    // already under Old is overwritten by Early's 0 and doesn't leak into Travel.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QHash<QString, qint64> counts = c.counts;
        CollectionsSidebarCounts::aggregateFolderCounts(tree(), counts);
        EXPECT_EQ(counts.value(QStringLiteral("folder:Travel")), c.travel);
        EXPECT_EQ(counts.value(QStringLiteral("folder:Old")), c.old);
        // The default of -1 tells a missing entry from a stored 0: an empty folder must be written
        // as 0.
        EXPECT_EQ(counts.value(QStringLiteral("folder:Empty"), -1), 0);
    }
}

TEST(CollectionsSidebarCountsTest, AFailedCountKeepsTheShownOneAndGoneCollectionsDropOut)
{
    const QList<CollectionCountRequest> requests{{QStringLiteral("album:A"), PhotoFetchScope::album(QStringLiteral("A"))},
                                                 {QStringLiteral("album:B"), PhotoFetchScope::album(QStringLiteral("B"))},
                                                 {QStringLiteral("album:C"), PhotoFetchScope::album(QStringLiteral("C"))}};
    const QHash<QString, qint64> counted{{QStringLiteral("album:A"), 7}};
    const QHash<QString, qint64> shown{{QStringLiteral("album:A"), 1}, {QStringLiteral("album:B"), 4},
                                       {QStringLiteral("album:Gone"), 9}};
    // A takes the fresh 7 over the shown 1, and B keeps its 4 because it was asked for but not
    // counted. C has neither number and stays absent instead of showing 0, while Gone is dropped
    // as no request names it.
    EXPECT_EQ(CollectionsSidebarCounts::mergedCounts(requests, counted, shown),
              (QHash<QString, qint64>{{QStringLiteral("album:A"), 7}, {QStringLiteral("album:B"), 4}}));
}

class CollectionsSidebarCountStageTest : public test::CollectionsFixture {};

TEST_F(CollectionsSidebarCountStageTest, NeverMoreThanEightCountsAreInFlightAndACancelledRunStartsNoMore)
{
    test::ScriptedLibrary scripted(core().photoLibraryManager());
    int started = 0;
    int inFlight = 0;
    int mostInFlight = 0;
    scripted.total = [&](const PhotoFetchScope&) -> Task<qint64> {
        ++started;
        mostInFlight = std::max(mostInFlight, ++inFlight);
        // The guard also runs when the coroutine is destroyed during its sleep, so a cancelled
        // count doesn't stay in the tally.
        const auto done = qScopeGuard([&] { --inFlight; });
        co_await manual->sleepFor(1);
        co_return 1;
    };
    QList<CollectionCountRequest> requests;
    // Twenty requests under a limit of 8 run as 8, 8 and 4, hence the three advances of the clock
    // below.
    for (int n = 0; n < 20; ++n)
        requests.append({QStringLiteral("album:%1").arg(n), PhotoFetchScope::album(QString::number(n))});

    TaskHandle<QHash<QString, qint64>> counting
        = spawn([&] { return CollectionsSidebarCounts::count(scripted, requests); });
    settle();
    EXPECT_EQ(started, 8);
    manual->advance(1);
    settle();
    EXPECT_EQ(started, 16);
    manual->advance(1);
    settle();
    manual->advance(1);
    EXPECT_EQ(run(counting.value()).size(), 20);
    EXPECT_EQ(mostInFlight, 8);

    started = 0;
    TaskHandle<QHash<QString, qint64>> cancelled
        = spawn([&] { return CollectionsSidebarCounts::count(scripted, requests); });
    settle();
    EXPECT_EQ(started, 8);
    cancelled.cancel();
    manual->advance(1);
    EXPECT_TRUE(run(cancelled.value()).isEmpty());
    EXPECT_EQ(started, 8);
}

} // namespace
} // namespace lv
