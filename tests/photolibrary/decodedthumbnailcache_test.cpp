/*
 * Tests a cache that decodes thumbnails on request, shares a running decode between requests for
 * the same key and keeps the finished images. Decodes park their continuations in held until the
 * test resumes them, so it can cancel, clear or reorder work midway. The fill colour shows which
 * decoder produced an image, and decodes counts how many were started. Two further tests cover key
 * comparison and eviction by cost and count.
 */
#include "photolibrary/decodedthumbnailcache.h"
#include "platform/async/cancellation.h"
#include "platform/async/continuation.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Key = DecodedThumbnailCache::Key;
using Mode = ThumbnailDeliveryMode;

Key key(Mode mode = Mode::fast, qint64 revision = 1, QString id = "a")
{
    return {std::move(id), QSizeF(16, 16), mode, revision};
}

// Decodes wait until the test releases them; a cancelled decode yields nothing
// unless told to go on.
class DecodedThumbnailCacheTest : public ::testing::Test {
protected:
    DecodedThumbnailCache::Decoder decoder(QColor color)
    {
        return [this, color](const Key&) -> Task<std::optional<QImage>> {
            ++decodes;
            co_await withCheckedContinuation<void>([this](Continuation<void> c) { held.push_back(c); });
            // Cancellation is looked at after the release, so a cancelled decode still has to be
            // resumed before its task can end.
            if (co_await isCancelled() && !yieldWhenCancelled)
                co_return std::nullopt;
            if (!color.isValid())
                co_return std::nullopt;
            QImage image(16, 16, QImage::Format_RGBA8888_Premultiplied);
            image.fill(color);
            co_return image;
        };
    }

    // Without a decoder of its own, the request falls back to the cache's default one, which
    // paints red.
    TaskHandle<std::optional<QImage>> request(const Key& key, DecodedThumbnailCache::Decoder own = {})
    {
        return spawn([this, key, own] { return cache.image(key, own); });
    }

    void releaseDecodes()
    {
        test::settle();
        // held is emptied before resuming, so decodes that park meanwhile wait for the next
        // release and do not disturb the loop.
        for (const auto& continuation : std::exchange(held, {}))
            continuation.resume();
        test::settle();
    }

    static QColor colorOf(const TaskHandle<std::optional<QImage>>& handle)
    {
        const auto image = test::run(handle.value());
        return image ? image->pixelColor(0, 0) : QColor();
    }

    int decodes = 0;
    bool yieldWhenCancelled = false;
    std::vector<Continuation<void>> held;
    // Declared after the members its default decoder uses, so it is also destroyed before them.
    DecodedThumbnailCache cache{1 << 20, 16, decoder(Qt::red)};
};

TEST_F(DecodedThumbnailCacheTest, ConcurrentRequestsShareOneDecode)
{
    const auto first = request(key());
    const auto second = request(key());
    releaseDecodes();
    const auto one = test::run(first.value());
    const auto other = test::run(second.value());
    ASSERT_TRUE(one && other);
    // Equal cacheKeys mean both callers hold the same image data, not two decodes with equal
    // pixels.
    EXPECT_EQ(one->cacheKey(), other->cacheKey());
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(cache.storedCount(), 1);
    EXPECT_EQ(colorOf(request(key())), QColor(Qt::red));
    EXPECT_EQ(decodes, 1);
}

// The green fast image is dropped once the red one is stored, so the later fast request gets red
// without a third decode.
TEST_F(DecodedThumbnailCacheTest, AHighQualityImageServesFastRequestsAndReplacesTheFastOne)
{
    const auto fast = request(key(Mode::fast), decoder(Qt::green));
    releaseDecodes();
    EXPECT_EQ(colorOf(fast), QColor(Qt::green));
    const auto best = request(key(Mode::highQuality));
    releaseDecodes();
    EXPECT_EQ(colorOf(best), QColor(Qt::red));
    EXPECT_EQ(cache.storedImage(key(Mode::fast)), std::nullopt);
    EXPECT_EQ(cache.storedCount(), 1);

    EXPECT_EQ(colorOf(request(key(Mode::fast))), QColor(Qt::red));
    EXPECT_EQ(decodes, 2);
    EXPECT_EQ(cache.cachedImage("a", QSizeF(16, 16), 1)->pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(DecodedThumbnailCacheTest, AFastDecodeFinishingAfterTheHighQualityOneYieldsItAndStoresNothing)
{
    const auto fast = request(key(Mode::fast), decoder(Qt::green));
    test::settle();
    const auto best = request(key(Mode::highQuality));
    test::settle();
    // The fast decode parked first, so it is at the front. Taking it out lets releaseDecodes
    // finish the high quality one alone.
    auto firstFast = std::move(held.front());
    held.erase(held.begin());
    releaseDecodes();
    EXPECT_EQ(colorOf(best), QColor(Qt::red));
    firstFast.resume();
    EXPECT_EQ(colorOf(fast), QColor(Qt::red));
    EXPECT_EQ(cache.storedImage(key(Mode::fast)), std::nullopt);
}

TEST_F(DecodedThumbnailCacheTest, OnlyTheLastWaiterCancelsTheDecode)
{
    const auto staying = request(key());
    const auto leaving = request(key());
    test::settle();
    leaving.cancel();
    releaseDecodes();
    // The other waiter kept the decode going, so even the cancelled caller receives its image.
    EXPECT_EQ(colorOf(leaving), QColor(Qt::red));
    EXPECT_EQ(colorOf(staying), QColor(Qt::red));

    const auto alone = request(key(Mode::highQuality));
    test::settle();
    alone.cancel();
    test::settle();
    // The cancelled decode is still parked, yet this request starts its own instead of joining it.
    // That makes three: the shared decode, the cancelled one and this one.
    const auto next = request(key(Mode::highQuality));
    releaseDecodes();
    EXPECT_EQ(colorOf(alone), QColor());
    EXPECT_EQ(colorOf(next), QColor(Qt::red));
    EXPECT_EQ(decodes, 3);
}

TEST_F(DecodedThumbnailCacheTest, RemoveAllDuringADecodeStoresNothingAndTheNextRequestDecodesAgain)
{
    // Lets the old decode deliver red even if removeAll cancels it: the late result reaches its
    // waiter but must not replace blue in the cache.
    yieldWhenCancelled = true;
    const auto waiting = request(key());
    test::settle();
    cache.removeAll();
    const auto after = request(key(), decoder(Qt::blue));
    releaseDecodes();
    EXPECT_EQ(colorOf(waiting), QColor(Qt::red));
    EXPECT_EQ(colorOf(after), QColor(Qt::blue));
    EXPECT_EQ(cache.storedImage(key())->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(decodes, 2);
}

TEST_F(DecodedThumbnailCacheTest, MissingImagesAreNotStoredAndRevisionsAreSeparateEntries)
{
    const auto missing = request(key(), decoder(QColor()));
    releaseDecodes();
    EXPECT_EQ(colorOf(missing), QColor());
    EXPECT_EQ(cache.storedCount(), 0);

    const auto first = request(key(Mode::fast, 1));
    const auto second = request(key(Mode::fast, 2));
    releaseDecodes();
    EXPECT_TRUE(test::run(first.value()));
    EXPECT_TRUE(test::run(second.value()));
    // The first decode found nothing and was not remembered, so revision 1 is decoded again;
    // revision 2 adds the third.
    EXPECT_EQ(decodes, 3);
    EXPECT_EQ(cache.storedCount(), 2);
    EXPECT_EQ(cache.cachedImage("a", QSizeF(16, 16), 3), std::nullopt);
}

TEST(DecodedThumbnailCacheKeyTest, KeysCompareSizesAsDoubles)
{
    Key nan = key();
    nan.quantizedSize = QSizeF(qQNaN(), 16);
    EXPECT_FALSE(nan == nan);
    Key negativeZero = key();
    negativeZero.quantizedSize = QSizeF(-0.0, 16);
    Key zero = key();
    zero.quantizedSize = QSizeF(0.0, 16);
    EXPECT_TRUE(negativeZero == zero);
    EXPECT_EQ(qHash(negativeZero), qHash(zero));
    Key close = key();
    close.quantizedSize = QSizeF(16.000000000001, 16);
    EXPECT_FALSE(close == key());
}

TEST(CostLimitedCacheTest, EvictsTheLeastRecentlyUsedByCountAndCost)
{
    CostLimitedCache<QString, int> cache(10, 3);
    cache.insert("a", 1, 2);
    cache.insert("b", 2, 2);
    cache.insert("c", 3, 2);
    EXPECT_EQ(cache.object("a"), 1);
    // Reading a left b as the least recently used, so the fourth entry pushes out b.
    cache.insert("d", 4, 2);
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_EQ(cache.count(), 3);
    // The cost would be 6 + 7 = 13, over the limit of 10, so c goes (11) and then a (9), leaving d
    // and e.
    cache.insert("e", 5, 7);
    EXPECT_EQ(cache.totalCost(), 9);
    EXPECT_TRUE(cache.contains("e"));
    EXPECT_TRUE(cache.contains("d"));
    EXPECT_FALSE(cache.contains("a"));
    // Replacing d swaps its cost of 2 for 1, taking the total from 9 to 8.
    cache.insert("d", 6, 1);
    EXPECT_EQ(cache.object("d"), 6);
    EXPECT_EQ(cache.totalCost(), 8);
}

} // namespace
} // namespace lv
