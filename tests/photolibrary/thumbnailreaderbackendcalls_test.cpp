/*
 * Tests which calls a thumbnail reader makes to its library backend, in what order and how often.
 * A recording backend logs each image and caching call as text and keeps the request states, so a
 * test decides when, or whether, an image is delivered. Image requests run as spawned tasks that
 * need settling before the backend has seen them. Caching updates are run to completion one after
 * another, since each depends on the counts left by those before it.
 */
#include "persistence/files/destinationio.h"
#include "photolibrary/productionthumbnailreader.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Records what the reader asks of the library; image results are delivered by the test.
class RecordingBackend : public LibraryThumbnailBackend {
public:
    QList<ThumbnailAsset> thumbnailAssets(const QStringList&) override { return {}; }
    QList<ThumbnailAsset> coverAssets(const PhotoFetchScope&, qint64) override { return {}; }

    RequestId requestImage(const ThumbnailAsset& asset, const ThumbnailSpec&,
                           const std::shared_ptr<ThumbnailRequestState>& state) override
    {
        record("request " + asset.descriptor().id);
        states.append(state);
        // Ids start at 41 for the first request, which sets them apart from list positions and
        // from zero.
        return RequestId(states.size() + 40);
    }
    void cancelImageRequest(RequestId id) override { record("cancel " + QString::number(id)); }
    void startCaching(const QList<Asset>& assets) override { record("start " + names(assets)); }
    void stopCaching(const QList<Asset>& assets) override { record("stop " + names(assets)); }

    QStringList calls;
    QList<std::shared_ptr<ThumbnailRequestState>> states;

private:
    void record(const QString& call)
    {
        // Checked on every recorded call, so a call from a worker thread fails the test even when
        // the order of calls is right.
        EXPECT_TRUE(isMainThread()) << call.toStdString();
        calls.append(call);
    }
    static QString names(const QList<Asset>& assets)
    {
        QStringList ids;
        for (const Asset& asset : assets)
            ids.append(asset.localIdentifier);
        return ids.join(',');
    }
};

// Without a library object the result still has a descriptor and a revision, but nothing the
// backend could be asked to cache.
ThumbnailAsset asset(const QString& id, qint64 revision = 0, bool fromLibrary = true)
{
    AssetDescriptor descriptor;
    descriptor.id = id;
    Asset library;
    library.localIdentifier = id;
    return ThumbnailAsset(descriptor, fromLibrary ? std::optional<Asset>(library) : std::nullopt, revision);
}

class ThumbnailReaderBackendCallsTest : public ::testing::Test {
protected:
    TaskHandle<std::optional<QImage>> requestImage(const ThumbnailAsset& asset)
    {
        // The asset is captured by value because the task runs after this function has returned.
        return spawn([this, asset] { return reader.image(asset, {ThumbnailDeliveryMode::fast, QSizeF(8, 8)}); });
    }

    static ThumbnailImageSource source()
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        return {std::nullopt, image};
    }

    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    ProductionThumbnailReader reader{std::make_shared<DestinationIO>(ProductionThumbnailReader::kQueueLabel), backend};
};

TEST_F(ThumbnailReaderBackendCallsTest, ADeliveredSourceIsRenderedOnce)
{
    const auto image = requestImage(asset("a"));
    test::settle();
    ASSERT_EQ(backend->states.size(), 1);
    backend->states[0]->resume(source());
    // A second delivery for the same request has to be ignored; the result stays the image and
    // does not become empty.
    backend->states[0]->resume(std::nullopt);
    const auto result = test::run(image.value());
    ASSERT_TRUE(result);
    // The 4 by 4 source is scaled up to the requested 8 by 8.
    EXPECT_EQ(result->size(), QSize(8, 8));
    EXPECT_EQ(backend->calls, QStringList{"request a"});
}

TEST_F(ThumbnailReaderBackendCallsTest, CancellingBeforeTheRequestMakesNone)
{
    const auto image = requestImage(asset("a"));
    // No settling comes first, so the spawned task has not yet reached the backend.
    image.cancel();
    EXPECT_EQ(test::run(image.value()), std::nullopt);
    // Gives a request that was merely late the chance to appear before the log is checked.
    test::settle();
    EXPECT_TRUE(backend->calls.isEmpty());
}

TEST_F(ThumbnailReaderBackendCallsTest, CancellingAfterTheRequestIdCancelsItOnce)
{
    const auto image = requestImage(asset("a"));
    test::settle();
    image.cancel();
    image.cancel();
    EXPECT_EQ(test::run(image.value()), std::nullopt);
    // An image arriving after the cancellation must be tolerated and must not cause further
    // backend calls.
    backend->states[0]->resume(source());
    test::settle();
    EXPECT_EQ(backend->calls, (QStringList{"request a", "cancel 41"}));
}

TEST_F(ThumbnailReaderBackendCallsTest, PreheatingCountsWindowsPerKey)
{
    using Assets = QList<ThumbnailAsset>;
    // One call to updateCaching: the assets a window begins to need and those it lets go.
    struct Update {
        Assets start, stop;
    };
    // Each key has a count of the windows that want it, and the backend hears only of changes
    // between zero and more. With "a" in both lists of one update, a count of 1 goes to 2 and back
    // to 1, so nothing is sent; the next stop brings it to 0 and sends "stop a". A new key in both
    // lists ends at 0 without any call, and a later start is then sent as usual. Revisions 4 and 5
    // count separately, so stopping 4 leaves 5 cached.
    const struct {
        const char* name;
        QList<Update> updates;
        QStringList calls;
    } cases[] = {
        {"the same asset twice in one start", {{{asset("a"), asset("a")}, {}}}, {"start a"}},
        {"two windows, then one lets go", {{{asset("a")}, {}}, {{asset("a")}, {}}, {{}, {asset("a")}}}, {"start a"}},
        {"the last window lets go",
         {{{asset("a")}, {}}, {{asset("a")}, {}}, {{}, {asset("a")}}, {{}, {asset("a")}}},
         {"start a", "stop a"}},
        {"never started", {{{}, {asset("a")}}}, {}},
        {"new and let go in one update", {{{asset("a")}, {asset("a")}}, {{}, {asset("a")}}}, {}},
        {"new and let go, then started", {{{asset("a")}, {asset("a")}}, {{asset("a")}, {}}}, {"start a"}},
        {"kept in both lists of one update",
         {{{asset("a")}, {}}, {{asset("a")}, {asset("a")}}, {{}, {asset("a")}}},
         {"start a", "stop a"}},
        {"two revisions are two keys", {{{asset("a", 4), asset("a", 5)}, {}}, {{}, {asset("a", 4)}}},
         {"start a,a", "stop a"}},
        {"stop is sent before start", {{{asset("a")}, {}}, {{asset("b")}, {asset("a")}}},
         {"start a", "stop a", "start b"}},
        {"assets without a library object", {{{asset("x", 0, false), asset("a")}, {}}}, {"start a"}},
    };
    for (const auto& c : cases) {
        auto recording = std::make_shared<RecordingBackend>();
        // Every case gets its own reader, because counts left by one case would change the calls
        // of the next.
        ProductionThumbnailReader fresh(std::make_shared<DestinationIO>(ProductionThumbnailReader::kQueueLabel),
                                        recording);
        for (const Update& update : c.updates)
            test::run(fresh.updateCaching(update.start, update.stop));
        EXPECT_EQ(recording->calls, c.calls) << c.name;
    }
}

} // namespace
} // namespace lv
