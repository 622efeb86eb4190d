/*
 * Checks how the manager streams asset batches, builds the collection tree, counts assets and
 * notices changes, against a real catalog written by the fixture's builder. A test writes assets
 * or albums, then drives the manager's coroutines to their end with test::run and compares what
 * came out. Writing to the catalog does not by itself refresh a manager that was not started: such
 * tests call invalidateCaches, and the last two call start and wait for the change to arrive.
 * Tests that damage or hide the library do so on disk, so the order of opening, starting and
 * damaging decides which error or status appears.
 */
#include "photolibrary/collectiontreebuilder.h"
#include "photolibrary/photolibraryerror.h"
#include "photolibraryfixture.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"
#include "support/asynctest.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>

namespace lv {
namespace {

using Tree = QList<PhotoCollectionDescriptor>;
using Kind = PhotoCollectionDescriptor::Kind;

// Members are built in the order they are declared, so fixture must stay ahead of the reference to
// its manager. GoogleTest makes a new object for each test, which gives each one its own library
// and empty caches.
class PhotoLibraryManagerAssetsTest : public ::testing::Test {
protected:
    // The batch sizes the stream yields, and how it ended.
    QList<qsizetype> batchSizes(PhotoLibraryService::AssetBatches stream)
    {
        // The stream is a parameter rather than a capture, so it moves into the coroutine's own
        // frame and lives as long as the coroutine does. An error thrown by next() leaves through
        // test::run.
        return test::run([](PhotoLibraryService::AssetBatches stream) -> Task<QList<qsizetype>> {
            QList<qsizetype> sizes;
            while (std::optional<QList<AssetDescriptor>> batch = co_await stream.next())
                sizes.append(batch->size());
            co_return sizes;
        }(std::move(stream)));
    }
    // Joins the batches into one list in the order they arrive, for tests that look at the
    // descriptors and not at the batch borders.
    QList<AssetDescriptor> streamedDescriptors(PhotoLibraryService::AssetBatches stream)
    {
        return test::run([](PhotoLibraryService::AssetBatches stream) -> Task<QList<AssetDescriptor>> {
            QList<AssetDescriptor> descriptors;
            while (std::optional<QList<AssetDescriptor>> batch = co_await stream.next())
                descriptors.append(*batch);
            co_return descriptors;
        }(std::move(stream)));
    }
    // Searches depth first and returns the first node with the title, or null. The pointer leads
    // into the given tree, so that tree must outlive it.
    static const PhotoCollectionDescriptor* find(const Tree& nodes, const QString& title)
    {
        for (const PhotoCollectionDescriptor& node : nodes) {
            if (node.title == title)
                return &node;
            if (const PhotoCollectionDescriptor* inner = find(node.children, title))
                return inner;
        }
        return nullptr;
    }

    test::ManagerFixture fixture;
    PhotoLibraryManager& manager = fixture.manager;
    // No month is given, so the scope takes in the whole year. The plain assets start on 1 June
    // 2020 one minute apart, and even 1001 of them span less than 17 hours, so they stay inside
    // it.
    const PhotoLibraryQuery year2020{PhotoFetchScope::timeline(2020, std::nullopt), std::nullopt};
};

TEST_F(PhotoLibraryManagerAssetsTest, StreamsYieldEveryAssetOnceInBatchesOfTheAskedSize)
{
    fixture.addPlainAssets(1001);
    // 1001 assets in batches of 500 leave a last batch of 1. A batch size of 0 is treated as 1,
    // giving 1001 batches of one asset instead of a stream that makes no progress.
    const struct {
        qint64 batchSize;
        QList<qsizetype> expected;
    } cases[] = {
        {500, {500, 500, 1}},
        {0, QList<qsizetype>(1001, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(batchSizes(manager.assetBatches(year2020, c.batchSize)), c.expected) << c.batchSize;
}

// The first batch may come while the rest is still read: it is cached by the time it
// arrives (views look its assets up at once), and the rest follows it in order.
TEST_F(PhotoLibraryManagerAssetsTest, TheFirstBatchArrivesCachedAndTheRestFollowsItInOrder)
{
    const QStringList ids = fixture.addPlainAssets(7);
    // With 7 assets, 3 and 6 leave a short last batch, 7 fills one batch exactly and must not be
    // followed by an empty one, and 10 is larger than the whole result.
    const struct {
        qint64 batchSize;
        QList<qsizetype> expected;
    } cases[] = {
        {3, {3, 3, 1}},
        {6, {6, 1}},
        {7, {7}},
        {10, {7}},
    };
    for (const auto& c : cases) {
        // Without this, descriptors cached by the previous round would make firstCached true
        // whatever the stream did.
        manager.clearAssetCache();
        QList<qsizetype> sizes;
        QStringList streamed;
        bool firstCached = false;
        // The coroutine uses the captures of a temporary closure. That holds because the closure
        // lives to the end of the full expression, and test::run returns before then.
        test::run([&](PhotoLibraryService::AssetBatches stream) -> Task<void> {
            while (std::optional<QList<AssetDescriptor>> batch = co_await stream.next()) {
                // An empty sizes list marks the first batch, so this check has to come before the
                // append below. It looks at the cache at the moment of arrival, not after the
                // stream has ended.
                if (sizes.isEmpty())
                    firstCached = std::ranges::all_of(*batch, [&](const auto& asset) {
                        return manager.hasCachedAsset(asset.id);
                    });
                sizes.append(batch->size());
                for (const AssetDescriptor& asset : *batch)
                    streamed.append(asset.id);
            }
        }(manager.assetBatches(year2020, c.batchSize)));
        EXPECT_EQ(sizes, c.expected) << c.batchSize;
        EXPECT_EQ(streamed, ids) << c.batchSize;
        EXPECT_TRUE(firstCached) << c.batchSize;
    }
}

// The fetch may read the catalog before the manager hears of a change: one noted
// after the stream started must refuse the stream's snapshot.
TEST_F(PhotoLibraryManagerAssetsTest, AChangeNotedAfterAStreamStartedRefusesItsSnapshot)
{
    fixture.addPlainAssets(5);
    manager.queryObservations().retainQueryObservation(year2020);
    // The stream is made before the invalidation and read after it, which puts the change between
    // its start and its end.
    PhotoLibraryService::AssetBatches changed = manager.assetBatches(year2020, 2);
    manager.invalidateCaches(std::nullopt, std::nullopt);
    // The consumer still gets all five assets as 2, 2 and 1; what the change costs the stream is
    // its snapshot.
    EXPECT_EQ(batchSizes(std::move(changed)), QList<qsizetype>({2, 2, 1}));
    EXPECT_FALSE(manager.queryObservations().snapshot(year2020));

    // A stream started after the change may leave its snapshot, which then counts the five assets.
    EXPECT_EQ(batchSizes(manager.assetBatches(year2020, 2)), QList<qsizetype>({2, 2, 1}));
    EXPECT_EQ(manager.queryObservations().snapshot(year2020)->count(), 5);
}

TEST_F(PhotoLibraryManagerAssetsTest, AConsumerThatStopsStopsTheProducer)
{
    // 1001 assets at 500 a batch leave two more batches after the first, so a producer that runs
    // on would have something to cache.
    const QStringList ids = fixture.addPlainAssets(1001);
    const auto cachedCount = [&] {
        return std::ranges::count_if(ids, [&](const QString& id) { return manager.hasCachedAsset(id); });
    };
    // The producer may read ahead of the unbounded stream before the consumer runs,
    // so what it cached by the stop is the baseline: the batch it is reading then is
    // dropped and the next one never started.
    qsizetype cachedAtStop = 0;
    // The closure has a name so that it outlives the task using its captures.
    const auto firstBatch = [&](PhotoLibraryService::AssetBatches stream) -> Task<QList<AssetDescriptor>> {
        std::optional<QList<AssetDescriptor>> batch = co_await stream.next();
        // Replacing the stream with an empty one lets go of the consumer's end, and that is the
        // stop. The baseline is counted after it, with no suspension in between.
        stream = PhotoLibraryService::AssetBatches();
        cachedAtStop = cachedCount();
        co_return batch.value();
    };
    const QList<AssetDescriptor> first = test::run(firstBatch(manager.assetBatches(year2020, 500)));
    // Until neither the pool nor the main loop has work left, so a producer that
    // missed the stop has read and cached its next batch by then.
    QThreadPool* pool = QThreadPool::globalInstance();
    // Pool work can post to the main loop and the main loop can start pool work, so one pass over
    // both is not enough. The loop ends when the pool is still idle right after the main loop has
    // settled.
    do {
        pool->waitForDone();
        test::settle();
    } while (!pool->waitForDone(0));
    EXPECT_EQ(first.size(), 500);
    // Index 499 is the last asset of the first batch, so the delivered batch was cached whole.
    EXPECT_TRUE(manager.hasCachedAsset(ids[499]));
    EXPECT_EQ(cachedCount(), cachedAtStop);
}

TEST_F(PhotoLibraryManagerAssetsTest, AnAlbumThatIsGoneGivesNoBatchAndACountOfZero)
{
    // The existing album shows that album scopes do yield assets, so the empty result for the
    // missing one is not just a scope that finds nothing. A missing album is no error: the stream
    // simply ends and the count is 0.
    const QString album = fixture.builder.writer().createAlbum(QStringLiteral("Kept"));
    fixture.builder.writer().addToAlbum(album, fixture.addPlainAssets(3));
    EXPECT_EQ(batchSizes(manager.assetBatches({PhotoFetchScope::album(album), std::nullopt}, 10)), QList<qsizetype>{3});
    const PhotoLibraryQuery gone{PhotoFetchScope::album(QStringLiteral("0000-GONE/L0/040")), std::nullopt};
    EXPECT_TRUE(batchSizes(manager.assetBatches(gone, 10)).isEmpty());
    EXPECT_EQ(test::run(manager.assetCount(gone.scope)), 0);
}

TEST_F(PhotoLibraryManagerAssetsTest, StreamsEndWithTheDenialWithoutAccess)
{
    test::ManagerFixture denied(false);
    // Making the stream does not throw without access. The denial comes out of the first next(),
    // so callers have to handle it where they read.
    PhotoLibraryService::AssetBatches stream = denied.manager.assetBatches(year2020, 10);
    EXPECT_THROW(test::run(stream.next()), PhotoLibraryError);
}

TEST_F(PhotoLibraryManagerAssetsTest, AnUnreadableCatalogEndsTheStreamWithItsError)
{
    fixture.addPlainAssets(3);
    // Opens the library before the damage, so that the failure happens in a read. A catalog
    // damaged before its first opening reads as restricted access instead.
    ASSERT_TRUE(fixture.connection->library());
    fixture.corruptCatalog();
    PhotoLibraryService::AssetBatches stream = manager.assetBatches(year2020, 10);
    EXPECT_THROW(test::run(stream.next()), LibraryError);
}

TEST_F(PhotoLibraryManagerAssetsTest, TheTreeNestsFoldersKeepsLibraryOrderAndListsSharedAlbumsLast)
{
    auto& writer = fixture.builder.writer();
    // The shared album is created first and still has to come last in the tree, while the other
    // top-level entries keep the order in which they were created.
    const QString shared = writer.createSharedAlbum(QStringLiteral("Family"));
    const QString travel = writer.createFolder(QStringLiteral("Travel"));
    const QString y2023 = writer.createFolder(QStringLiteral("2023"), travel);
    const QString trip = writer.createAlbum(QStringLiteral("Trip"), y2023);
    const QString top = writer.createAlbum(QStringLiteral("Top"));
    writer.createFolder(QStringLiteral("Empty"));

    const Tree tree = test::run(manager.loadCollectionTree());
    QStringList ids;
    for (const PhotoCollectionDescriptor& node : tree)
        ids.append(node.id);
    // Node ids put the kind before the library identifier. The id of the empty folder was not
    // kept, so tree[3].id is compared with itself here; the kind and child checks below are what
    // identify that node.
    EXPECT_EQ(ids, (QStringList{"favorites", "folder:" + travel, "album:" + top, tree[3].id, "shared-album:" + shared}));
    EXPECT_EQ(tree[0].title, QStringLiteral("Favorites"));
    EXPECT_FALSE(tree[0].localIdentifier);
    const PhotoCollectionDescriptor* album = find(tree, QStringLiteral("Trip"));
    ASSERT_TRUE(album);
    EXPECT_EQ(album->id, "album:" + trip);
    // The path names the enclosing folders from the outermost inwards and leaves out the node
    // itself, so top-level nodes have an empty path.
    EXPECT_EQ(album->pathComponents, (QStringList{"Travel", "2023"}));
    EXPECT_EQ(find(tree, QStringLiteral("2023"))->pathComponents, QStringList{"Travel"});
    EXPECT_EQ(find(tree, QStringLiteral("2023"))->children.size(), 1);
    EXPECT_TRUE(tree[1].pathComponents.isEmpty());
    EXPECT_EQ(tree[3].kind, Kind::folder);
    EXPECT_TRUE(tree[3].children.isEmpty());
    EXPECT_EQ(tree[4].kind, Kind::sharedAlbum);
}

TEST_F(PhotoLibraryManagerAssetsTest, OnlyUserAndSharedAlbumsAndFoldersEnterTheTree)
{
    const std::shared_ptr<PhotoLibrary> library = fixture.builder.open();
    using Collection = LibraryCollection;
    // No expected kind means the collection is left out. Both the kind and the subtype count: the
    // last row has the subtype of a regular album but is a smart album, so it stays out. The
    // synced album has no title and still enters.
    const struct {
        Collection collection;
        std::optional<Kind> kind;
    } cases[] = {
        {{"A", Collection::Kind::album, AssetCollectionSubtype::albumRegular, QStringLiteral("a")}, Kind::album},
        {{"S", Collection::Kind::album, AssetCollectionSubtype::albumSyncedAlbum, std::nullopt}, Kind::album},
        {{"C", Collection::Kind::sharedAlbum, AssetCollectionSubtype::albumCloudShared, QStringLiteral("c")},
         Kind::sharedAlbum},
        {{"I", Collection::Kind::album, AssetCollectionSubtype::albumImported, QStringLiteral("i")}, std::nullopt},
        {{"P", Collection::Kind::album, 100, QStringLiteral("p")}, std::nullopt},
        {{"F", Collection::Kind::smartAlbum, AssetCollectionSubtype::smartAlbumFavorites, QStringLiteral("f")},
         std::nullopt},
        {{"R", Collection::Kind::smartAlbum, AssetCollectionSubtype::albumRegular, QStringLiteral("r")}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto entry = CollectionTreeBuilder::collectionDescriptor(*library, c.collection, {QStringLiteral("Outer")});
        // Has to be fatal: the checks below dereference both the entry and the expected kind, and
        // this line proves that they are present or absent together.
        ASSERT_EQ(entry.has_value(), c.kind.has_value()) << c.collection.localIdentifier.toStdString();
        if (!entry)
            continue;
        EXPECT_EQ(entry->kind, *c.kind);
        // A collection without a title gets an empty one, as the synced album shows.
        EXPECT_EQ(entry->title, c.collection.localizedTitle.value_or(QString()));
        EXPECT_EQ(entry->pathComponents, QStringList{"Outer"});
    }
}

TEST_F(PhotoLibraryManagerAssetsTest, AChangeDuringTheBuildCachesOnlyTheRebuiltTree)
{
    fixture.builder.writer().createAlbum(QStringLiteral("Early"));
    auto load = spawn([this] { return manager.loadCollectionTree(); });
    // Posted to the main loop after the load was spawned, so the album and the invalidation arrive
    // while the load is still unfinished.
    postToMainThread([this] {
        fixture.builder.writer().createAlbum(QStringLiteral("Late"));
        manager.invalidateCaches(std::nullopt, std::nullopt);
    });
    const Tree tree = test::run(load.value());
    // The load that was overtaken by the change has to return the rebuilt tree itself, not the one
    // it began with.
    EXPECT_TRUE(find(tree, QStringLiteral("Late")));

    // Nothing tells the manager about this album, so the next load returns the cached tree. This
    // proves that the rebuilt tree was stored; after the invalidation the album appears.
    fixture.builder.writer().createAlbum(QStringLiteral("Uncached"));
    const Tree cached = test::run(manager.loadCollectionTree());
    EXPECT_TRUE(std::ranges::equal(cached, tree));
    manager.invalidateCaches(std::nullopt, std::nullopt);
    // The tree is a temporary that lasts to the end of the statement, so the found pointer may be
    // tested here but not kept.
    EXPECT_TRUE(find(test::run(manager.loadCollectionTree()), QStringLiteral("Uncached")));
}

TEST_F(PhotoLibraryManagerAssetsTest, YearsAndCountsComeFromTheLibrary)
{
    fixture.addPlainAssets(3);
    fixture.builder.add({.creationDate = Date::fromQDateTime(QDateTime(QDate(2022, 6, 1), QTime(12, 0), Qt::UTC)),
                         .edited = true});
    // Years run from newest to oldest, and 2021, which has no assets, is absent rather than
    // counted as 0.
    EXPECT_EQ(manager.years(), (QList<int>{2022, 2020}));
    EXPECT_EQ(test::run(manager.loadYearCounts()), (QList<PhotoLibraryYearCount>{{2022, 1}, {2020, 3}}));
    EXPECT_EQ(test::run(manager.adjustedAssetCount(PhotoFetchScope::timeline(2022, 6))), 1);
    // The three plain assets of 2020 were not edited, so the adjusted count is 0 although the year
    // has assets.
    EXPECT_EQ(test::run(manager.cachedAdjustedAssetCount(PhotoFetchScope::timeline(2020, std::nullopt))), 0);
}

TEST_F(PhotoLibraryManagerAssetsTest, ADescriptorFindsLivePhotosByResourcesOnlyWithTheFallback)
{
    // Has the photo and paired video of a Live Photo but does not set the subtype, so its
    // resources are the sole sign of it.
    NewAsset pairedWithoutSubtype;
    pairedWithoutSubtype.creationDate = Date(0);
    pairedWithoutSubtype.resources = {
        NewResource{AssetResourceType::photo, fixture.builder.jpegFile(QSize(8, 6))},
        NewResource{AssetResourceType::pairedVideo, fixture.builder.fileWithBytes(QStringLiteral("v.mov"), "mov")}};
    const QString id = fixture.builder.writer().addAsset(pairedWithoutSubtype);
    // Takes the year from the library instead of writing it out, so the scope matches however the
    // catalog assigns the date to a year.
    const PhotoLibraryQuery year{PhotoFetchScope::timeline(manager.years().value(0), std::nullopt), std::nullopt};
    const auto streamedIsLivePhoto = [&] {
        const QList<AssetDescriptor> streamed = streamedDescriptors(manager.assetBatches(year, 10));
        return streamed.size() == 1 && streamed.first().isLivePhoto;
    };
    EXPECT_FALSE(manager.asset(id)->isLivePhoto);
    EXPECT_FALSE(streamedIsLivePhoto());
    manager.setLivePhotoDetectionFallbackEnabled(true);
    // The same asset was read a moment ago with the fallback off, so a descriptor remembered from
    // then must not answer now. Single lookups and streams have to agree.
    EXPECT_TRUE(manager.asset(id)->isLivePhoto);
    EXPECT_TRUE(streamedIsLivePhoto());
    EXPECT_EQ(manager.asset(id)->originalUTI, std::nullopt);
    EXPECT_FALSE(manager.asset(QStringLiteral("unknown")));
}

TEST_F(PhotoLibraryManagerAssetsTest, AChangeFromAnotherWriterReachesTheManagerWithinASecond)
{
    // QDateTime replaces an invalid time with midnight when the date is valid, so this is the
    // start of 2 June in UTC.
    const auto june = [](int year) { return Date::fromQDateTime(QDateTime(QDate(year, 6, 2), QTime(), Qt::UTC)); };
    const QString edited = fixture.builder.add({.creationDate = june(2020)});
    const QString untouched = fixture.builder.add({.creationDate = june(2021)});
    manager.start();
    const PhotoLibraryQuery year2021{PhotoFetchScope::timeline(2021, std::nullopt), std::nullopt};
    // Both queries are retained, marked as loaded and streamed once, so the manager has a state to
    // compare the change with and can tell 2020 from 2021.
    for (const PhotoLibraryQuery& query : {year2020, year2021}) {
        manager.queryObservations().retainQueryObservation(query);
        manager.libraryRefresh().markLoaded(query);
        batchSizes(manager.assetBatches(query, 10));
    }
    // Asking for the thumbnails records both assets as shown. The edit must then move the revision
    // of one and leave the other alone.
    const QList<ThumbnailAsset> shown = test::run(manager.thumbnailAssets({edited, untouched}));
    for (const ThumbnailAsset& asset : shown)
        test::run(manager.thumbnail(asset, ThumbnailDeliveryMode::fast, QSizeF(8, 8)));

    QElapsedTimer elapsed;
    elapsed.start();
    const QString rendition = fixture.builder.jpegFile(QSize(8, 6));
    fixture.builder.writer().edit(edited, {NewResource{AssetResourceType::fullSizePhoto, rendition}});
    // The wait allows 3 seconds although the limit is 1, so a late change fails the timing check
    // below with its real duration and the later checks still see it.
    test::detail::spinUntil([&] { return manager.libraryRevision() > 0; }, QDeadlineTimer(3000));
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_EQ(manager.libraryRevision(), 1);
    EXPECT_EQ(manager.thumbnailContentRevision(edited), 1);
    EXPECT_EQ(manager.thumbnailContentRevision(untouched), 0);
    // The refresh delay runs on the manual clock, which this test does not advance, so the pending
    // change is applied by hand.
    manager.libraryRefresh().applyPendingChanges();
    EXPECT_EQ(manager.libraryRefresh().revision(year2020), 1);
    EXPECT_EQ(manager.libraryRefresh().revision(year2021), 0);
}

TEST_F(PhotoLibraryManagerAssetsTest, ALibraryThatOpensAfterTheStartIsObservedToo)
{
    // With the folder away there is no library to open, so start cannot begin observing one. The
    // activation below makes the manager read the status again.
    fixture.hideLibraryFolder();
    manager.start();
    fixture.restoreLibraryFolder();
    fixture.activation.notifyBecameActive();
    ASSERT_TRUE(manager.isAuthorized());
    test::settle();
    // Regaining access may itself move the revision, so the test measures from here and not from
    // 0.
    const qint64 revisionBefore = manager.libraryRevision();

    fixture.builder.add({.creationDate = Date::fromQDateTime(QDateTime(QDate(2020, 6, 2), QTime(), Qt::UTC))});
    test::detail::spinUntil([&] { return manager.libraryRevision() > revisionBefore; }, QDeadlineTimer(3000));
    // One added asset has to count as one change, even if the observer was set up late.
    EXPECT_EQ(manager.libraryRevision(), revisionBefore + 1);
}

} // namespace
} // namespace lv
