/*
 * Checks a photo library made of invented albums, dates and drawn pictures, whose answers depend
 * only on an injected clock, an id hash and fixed lists. The clock is pinned to noon on 15 March
 * 2024 in a fixed time zone, which makes month boundaries and photo ages exact. Several tests ask
 * for the same data along two paths, such as direct and cached counts or service and thumbnail
 * reader, and expect both to agree. Asynchronous calls are run to completion one at a time, so a
 * later call can rely on what an earlier one cached.
 */
#include "photolibrary/photolibraryerror.h"
#include "photolibrary/screenshotphotolibraryservice.h"
#include "support/asynctest.h"
#include "support/timezonescope.h"

#include <gtest/gtest.h>

#include <QSet>

#include <limits>

namespace lv {
namespace {

// Built from local time, so the instant it stands for depends on the time zone in force when it is
// called.
Date pinned()
{
    return Date::fromQDateTime(QDateTime(QDate(2024, 3, 15), QTime(12, 0), Qt::LocalTime));
}

class ScreenshotPhotoLibraryServiceTest : public ::testing::Test {
protected:
    // Declared before the service so that it is constructed first and destroyed last; the
    // service's clock reads local time.
    test::TimeZoneScope zone{"Europe/Berlin"};
    ScreenshotPhotoLibraryService service{&pinned};
};

TEST_F(ScreenshotPhotoLibraryServiceTest, CountsPerScope)
{
    // In each row the adjusted count is a quarter of the count, rounded down: 30 gives 7 and 7
    // gives 1. "trips" is a folder in the collection tree, so asking for it as an album finds
    // nothing.
    const struct {
        PhotoFetchScope scope;
        qint64 count, adjusted;
    } cases[] = {
        {PhotoFetchScope::favorites(), 12, 3},
        {PhotoFetchScope::album("family"), 30, 7},
        {PhotoFetchScope::album("london"), 30, 7},
        {PhotoFetchScope::sharedAlbum("family-stream"), 30, 7},
        {PhotoFetchScope::album("trips"), 0, 0},
        {PhotoFetchScope::timeline(2024, 3), 7, 1},
        {PhotoFetchScope::timeline(2022, 9), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::run(service.assetCount(c.scope)), c.count) << c.scope.collectionId.toStdString();
        EXPECT_EQ(test::run(service.cachedAssetCount(c.scope)), c.count);
        EXPECT_EQ(test::run(service.adjustedAssetCount(c.scope)), c.adjusted);
        EXPECT_EQ(test::run(service.cachedAdjustedAssetCount(c.scope)), c.adjusted);
    }
}

TEST_F(ScreenshotPhotoLibraryServiceTest, TheTimelineCoversEighteenMonthsUpToTheCurrentOne)
{
    EXPECT_EQ(service.years(), (QList<int>{2024, 2023, 2022}));
    const QList<PhotoLibraryYearCount> counts = service.fetchYearCounts();
    EXPECT_EQ(counts, test::run(service.loadYearCounts()));
    ASSERT_EQ(counts.size(), 3);
    EXPECT_EQ(counts[0].count + counts[1].count + counts[2].count, 120) << "the shared album's photos only once";
    // Only January to March of 2024 lie in the timeline, and each of these months holds seven
    // photos.
    EXPECT_EQ(counts[0], (PhotoLibraryYearCount{2024, 3 * 7}));

    const QStringList current = service.assetIds(2024, 3);
    // Photos are dealt out over 18 months in turn. With the albums laid end to end, thirty photos
    // each, the current month gets positions 0, 18, 36 and so on: family-19 is position 18 and
    // london-7 is position 36.
    EXPECT_EQ(current, (QStringList{"family-1", "family-19", "london-7", "london-25", "paris-13", "porvoo-1",
                                    "porvoo-19"}));
    // October 2022 is the oldest of the 18 months. As 120 = 6 * 18 + 12, the twelve newest months
    // hold seven photos and the six oldest hold six.
    EXPECT_EQ(service.assetIds(2022, 10).size(), 6);
    EXPECT_TRUE(service.assetIds(2022, 9).isEmpty());
}

TEST_F(ScreenshotPhotoLibraryServiceTest, EachTimelinePhotoIsTakenInTheMonthItIsShownIn)
{
    // The first of the month at midnight: the current month's photos cannot be later than now.
    const auto firstOfMonth = [] {
        // Thirty seconds into the month, a photo dated at some fixed hour or on a later day would
        // lie in the future.
        return Date::fromQDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0, 30), Qt::LocalTime));
    };
    for (const ScreenshotPhotoLibraryService::Now& now : {ScreenshotPhotoLibraryService::Now(&pinned),
                                                          ScreenshotPhotoLibraryService::Now(firstOfMonth)}) {
        ScreenshotPhotoLibraryService library(now);
        QSet<QString> seen;
        for (const int year : library.years()) {
            for (int month = 1; month <= 12; ++month) {
                for (const QString& id : library.assetIds(year, month)) {
                    EXPECT_FALSE(seen.contains(id)) << qPrintable(id) << " shown in two months";
                    seen.insert(id);
                    // The date is read from the asset itself, not from the month it was listed
                    // under, so the two sources have to agree.
                    const QDate taken = library.fakeAsset(id).creationDate->toQDateTime().date();
                    EXPECT_EQ(QDate(taken.year(), taken.month(), 1), QDate(year, month, 1)) << qPrintable(id);
                    EXPECT_LE(*library.fakeAsset(id).creationDate, now()) << qPrintable(id);
                }
            }
        }
        EXPECT_EQ(seen.size(), 120);
    }
}

TEST_F(ScreenshotPhotoLibraryServiceTest, CollectionIdsAreTheKindPrefixAndTheLocalIdentifier)
{
    // Favorites has no prefix because its id is a fixed word; the caller handles that kind before
    // asking here.
    const auto prefix = [](PhotoCollectionDescriptor::Kind kind) {
        switch (kind) {
        case PhotoCollectionDescriptor::Kind::album:
            return QStringLiteral("album:");
        case PhotoCollectionDescriptor::Kind::folder:
            return QStringLiteral("folder:");
        case PhotoCollectionDescriptor::Kind::sharedAlbum:
            return QStringLiteral("shared-album:");
        case PhotoCollectionDescriptor::Kind::favorites:
            break;
        }
        return QString();
    };
    const QList<PhotoCollectionDescriptor> tree = test::run(service.loadCollectionTree());
    ASSERT_EQ(tree.size(), 5);
    QStringList seen;
    // A std::function captured by reference, because a lambda held in an auto variable could not
    // call itself by name.
    std::function<void(const QList<PhotoCollectionDescriptor>&)> check = [&](const auto& nodes) {
        for (const PhotoCollectionDescriptor& node : nodes) {
            seen.append(node.id);
            if (node.kind == PhotoCollectionDescriptor::Kind::favorites)
                EXPECT_EQ(node.id, "favorites");
            else
                EXPECT_EQ(node.id, prefix(node.kind) + node.localIdentifier.value_or(QString()));
            check(node.children);
        }
    };
    check(tree);
    // A parent is noted before its children, so london and paris follow the trips folder. That
    // gives seven ids from five top-level nodes.
    EXPECT_EQ(seen, (QStringList{"favorites", "album:family", "album:porvoo", "folder:trips", "album:london",
                                 "album:paris", "shared-album:family-stream"}));
    EXPECT_EQ(tree[3].children[0].pathComponents, QStringList{"Trips"});
}

TEST_F(ScreenshotPhotoLibraryServiceTest, FakeAssetsFollowTheHashOfTheirId)
{
    // An id that belongs to no album still yields a full asset, since its properties come from the
    // id alone.
    const AssetDescriptor any = *service.asset("not in any list");
    // Which side is the longer one depends on the hash, so the sides are compared by size and not
    // by name.
    EXPECT_EQ(std::max(any.pixelWidth, any.pixelHeight), 4032);
    EXPECT_EQ(std::min(any.pixelWidth, any.pixelHeight), 3024);
    EXPECT_EQ(any.mediaType, AssetMediaType::image);
    EXPECT_EQ(any.originalUTI, "public.jpeg");
    EXPECT_FALSE(any.isLivePhoto);
    ASSERT_TRUE(any.creationDate);
    EXPECT_LE(*any.creationDate, pinned());
    EXPECT_GT(*any.creationDate, pinned().addingSeconds(-541.0 * 86400));

    // The age in days is the size of the hash modulo 540: -541 gives 1, 540 gives 0 and 7 stays 7.
    // The smallest qint64 has no positive counterpart in that type, so simply negating it would
    // overflow; its magnitude 2^63 leaves 188.
    const struct {
        qint64 hash;
        int daysBack;
        bool adjusted, upright;
    } cases[] = {
        {std::numeric_limits<qint64>::min(), 188, true, false},
        {-541, 1, false, false},
        {540, 0, true, true},
        {7, 7, false, false},
    };
    for (const auto& c : cases) {
        ScreenshotPhotoLibraryService hashed(&pinned, [&c](const QString&) { return c.hash; });
        const AssetDescriptor asset = hashed.fakeAsset("id");
        EXPECT_EQ(asset.creationDate, Date::fromQDateTime(pinned().toQDateTime().addDays(-c.daysBack))) << c.hash;
        EXPECT_EQ(asset.hasAdjustments, c.adjusted) << c.hash;
        EXPECT_EQ(asset.pixelHeight > asset.pixelWidth, c.upright) << c.hash;
        // A 4032 by 3024 photo fitted into 40 by 40 becomes 40 by 30, and an upright one 30 by 40.
        EXPECT_EQ(hashed.placeholderImage("id", QSizeF(40, 40))->size(), c.upright ? QSize(30, 40) : QSize(40, 30))
            << "drawn in the photo's own shape";
    }
}

TEST_F(ScreenshotPhotoLibraryServiceTest, ResourceImageNames)
{
    // Numbers count from one and wrap round when there are fewer images than photos, so paris-9
    // falls back by seven to paris-2 while porvoo-7 stays. The number is parsed and written anew,
    // which turns "+3" into "3". An unknown prefix, a zero, a word or a missing number gives no
    // name.
    const struct {
        const char* id;
        std::optional<QString> name;
    } cases[] = {
        {"family-8", "family-2"}, {"london-15", "london-1"}, {"paris-9", "paris-2"}, {"porvoo-7", "porvoo-7"},
        {"family-+3", "family-3"}, {"x-1", std::nullopt}, {"family-0", std::nullopt}, {"family-two", std::nullopt},
        {"family", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenshotPhotoLibraryService::resourceImageName(c.id), c.name) << c.id;
}

TEST_F(ScreenshotPhotoLibraryServiceTest, DrawnPlaceholdersAreCachedPerIntegerSize)
{
    const auto first = test::run(service.thumbnail("x-1", ThumbnailDeliveryMode::fast, QSizeF(64.7, 32)));
    // Both sizes truncate to 64 by 32 and share one picture, although the delivery modes differ.
    // Rounding would give 65 by 32 and 64 by 33, hence two pictures.
    const auto again = test::run(service.thumbnail("x-1", ThumbnailDeliveryMode::highQuality, QSizeF(64.2, 32.9)));
    const auto larger = test::run(service.thumbnail("x-1", ThumbnailDeliveryMode::fast, QSizeF(65, 32)));
    ASSERT_TRUE(first && again && larger);
    const AssetDescriptor drawn = *service.asset("x-1");
    EXPECT_EQ(first->size(), QSize(int(drawn.pixelWidth), int(drawn.pixelHeight)).scaled(64, 32, Qt::KeepAspectRatio));
    EXPECT_EQ(first->cacheKey(), again->cacheKey());
    // The height of 32 limits the drawing in both boxes, so the two pictures have equal
    // dimensions. They are still cached apart, because the requested box is the key.
    EXPECT_NE(first->cacheKey(), larger->cacheKey());
    EXPECT_NE(first->pixelColor(1, 1), first->pixelColor(1, 30)) << "a gradient from top to bottom";

    const ThumbnailAsset asset(*service.asset("x-1"), std::nullopt);
    const auto fromReader = test::run(service.thumbnailReader()->image(asset, {ThumbnailDeliveryMode::fast, QSizeF(64, 32)}));
    EXPECT_EQ(fromReader->cacheKey(), first->cacheKey());

    EXPECT_EQ(test::run(service.fullImage("x-1", QSizeF(64, 32), {})).cacheKey(), first->cacheKey());
    EXPECT_THROW(test::run(service.fullImage("x-1", QSizeF(0, 32), {})), PhotoLibraryError);
}

TEST_F(ScreenshotPhotoLibraryServiceTest, CoversAndBatches)
{
    EXPECT_TRUE(test::run(service.coverAssets(PhotoFetchScope::album("paris"), 0)).isEmpty());
    const QList<AssetDescriptor> covers = test::run(service.coverAssets(PhotoFetchScope::album("paris"), 10));
    // Ten covers are asked for but four come back, so the result is capped below the album's size.
    ASSERT_EQ(covers.size(), 4);
    EXPECT_EQ(covers[0].id, "paris-1");
    EXPECT_EQ(test::run(service.thumbnailReader()->coverAssets(PhotoFetchScope::favorites(), 2)).size(), 2);
    EXPECT_TRUE(test::run(service.thumbnailReader()->coverAssets(PhotoFetchScope::favorites(), 0)).isEmpty());

    const auto drain = [this](const PhotoLibraryQuery& query) {
        // The batches are a parameter and not a capture: a coroutine keeps its parameters in its
        // own frame, while captures would die with this temporary lambda.
        return test::run([](PhotoLibraryService::AssetBatches batches) -> Task<QList<qsizetype>> {
            QList<qsizetype> sizes;
            while (const auto batch = co_await batches.next())
                sizes.append(batch->size());
            co_return sizes;
        }(service.assetBatches(query, 5)));
    };
    // All seven photos arrive in a single batch; neither the 2 in the query nor the 5 passed above
    // shortens or splits it.
    EXPECT_EQ(drain({PhotoFetchScope::timeline(2024, 3), 2}), QList<qsizetype>{7});
    // An empty scope ends at once without yielding an empty batch, which would have shown up here
    // as a size of 0.
    EXPECT_TRUE(drain({PhotoFetchScope::timeline(2021, 1), std::nullopt}).isEmpty());
}

TEST_F(ScreenshotPhotoLibraryServiceTest, ResourcesAuthorizationAndThumbnailAssets)
{
    const QList<ResourceDescriptor> resources = service.resources("porvoo-3");
    EXPECT_EQ(resources, (QList<ResourceDescriptor>{{AssetResourceType::photo, "porvoo-3.HEIC", 2400000, std::nullopt}}));
    const AssetDetails details = *service.assetDetails("porvoo-3");
    EXPECT_EQ(details.originalFilename, "porvoo-3.HEIC");
    EXPECT_EQ(details.fileSize, 2400000);
    EXPECT_EQ(details.resources, resources);

    EXPECT_TRUE(service.isAuthorized());
    EXPECT_EQ(service.authorizationStatus(), AuthorizationStatus::authorized);
    EXPECT_TRUE(test::run(service.requestAuthorization()));

    // The ids are given out of alphabetical order to show that the result keeps the order of the
    // request.
    const QList<ThumbnailAsset> assets = test::run(service.thumbnailAssets({"b-1", "a-1"}));
    ASSERT_EQ(assets.size(), 2);
    EXPECT_EQ(assets[0].descriptor().id, "b-1");
    EXPECT_FALSE(assets[0].libraryAsset());
    EXPECT_EQ(assets[1].contentRevision(), 0);
}

} // namespace
} // namespace lv
