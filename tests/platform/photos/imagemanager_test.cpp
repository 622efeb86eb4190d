/*
 * Sends image requests through ImageManager and CachingImageManager against libraries written to
 * disk, and checks what reaches the result handler, in which order and on which thread. The
 * fixture writes media through the builder and reopens the library; request() then waits for a
 * final delivery, while record() returns at once so that a test can act on a request still under
 * way. FileAccessWatch observes an asset's file and PoolHold occupies the shared thread pool,
 * which makes cancelling and scheduling observable. The caching tests delete the files after
 * preheating, so a later success must come from held images.
 */
#include "support/asynctest.h"
#include "support/librarybuilder.h"
#include "support/mediafixtures.h"

#include "platform/async/detached.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/media/mediaerror.h"
#include "platform/photos/cachingimagemanager.h"
#include "platform/photos/decodegate.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/resourcemanager.h"

#include <QFile>
#include <QTest>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace test;

// One call of a result handler. The thread is noted inside the handler, since it could not be
// found out afterwards.
struct Delivery {
    QImage image;
    ImageManager::ResultInfo info;
    bool onMainThread = false;
};

class ImageManagerTest : public ::testing::Test {
protected:
    // Reopens the library after writing, so the member is replaced with each added asset and the
    // returned asset comes from the newest one. The tests add what they need first and create
    // their manager from the library afterwards.
    Asset addAsset(AssetMediaType type, QList<NewResource> resources)
    {
        NewAsset asset;
        asset.mediaType = type;
        asset.resources = std::move(resources);
        const QString id = builder.writer().addAsset(asset);
        library = builder.open();
        return library->fetchAssets(QStringList {id}).object(0);
    }
    // The ending of the name picks the format: a lowercase .heic gives a HEIC with a thumbnail of
    // the given size, anything else a JPEG, for which heicThumbnailSize has no effect.
    Asset addPhoto(const QString& name, ResourceAvailability availability = ResourceAvailability::local,
                   int heicThumbnailSize = 160)
    {
        const QString path = builder.scratchPath(name);
        if (name.endsWith(QLatin1String(".heic")))
            MediaFixtures::writeHeic(path, {640, 480}, 6, MediaFixtures::displayP3Profile(), MediaFixtures::sampleDate(),
                                     heicThumbnailSize);
        else
            MediaFixtures::writeJpeg(path, {640, 480}, 6);
        return addAsset(AssetMediaType::image, {NewResource {AssetResourceType::photo, path, name, {}, availability}});
    }

    // Requests and waits until the final delivery or the cancellation notice.
    QList<Delivery> request(ImageManager& manager, const Asset& asset, QSize size,
                            ImageManager::DeliveryMode mode = ImageManager::DeliveryMode::opportunistic,
                            bool networkAccessAllowed = false)
    {
        // The handler shares ownership of the list, so a delivery that comes after a timed-out
        // wait still has somewhere to go.
        auto deliveries = std::make_shared<QList<Delivery>>();
        ImageManager::RequestOptions options;
        options.deliveryMode = mode;
        options.networkAccessAllowed = networkAccessAllowed;
        manager.requestImage(asset, size, ContentMode::aspectFit, options,
                             [deliveries](const QImage& image, const ImageManager::ResultInfo& info) {
                                 deliveries->append({image, info, isMainThread()});
                             });
        EXPECT_TRUE(deliveries->isEmpty()) << "delivered inside requestImage";
        // A delivery that is not degraded ends the wait, and errors count as such too. The copy is
        // taken after settle(), so a surplus delivery arriving meanwhile shows up in the sizes the
        // tests compare.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !deliveries->isEmpty() && !deliveries->last().info.isDegraded; }, 120'000));
        settle();
        return *deliveries;
    }

    // A request whose handler records what it hears; the handler goes with the request's last job.
    struct Recorded {
        ImageManager::RequestId id = ImageManager::invalidRequestId;
        std::shared_ptr<QList<Delivery>> deliveries;
        // Expires once the handler and its copies are destroyed. Waiting for that tells a test
        // that no job can call the handler any more, which the arrival of a delivery alone does
        // not.
        std::weak_ptr<int> handlerAlive;
    };
    static Recorded record(ImageManager& manager, const Asset& asset, QSize size,
                           const ImageManager::RequestOptions& options)
    {
        auto deliveries = std::make_shared<QList<Delivery>>();
        auto alive = std::make_shared<int>();
        // The weak pointer has to be taken before the move below empties the local one. After the
        // move the handler is the sole owner, so this function keeps nothing alive by itself.
        const std::weak_ptr<int> handlerAlive = alive;
        const ImageManager::RequestId id = manager.requestImage(
            asset, size, ContentMode::aspectFit, options,
            [deliveries, alive = std::move(alive)](const QImage& image, const ImageManager::ResultInfo& info) {
                deliveries->append({image, info, isMainThread()});
            });
        return {id, deliveries, handlerAlive};
    }

    LibraryBuilder builder;
    std::shared_ptr<PhotoLibrary> library;
};

TEST_F(ImageManagerTest, DeliveryModesGiveTheirSequenceOfImagesOnTheMainThread)
{
    struct Case {
        const char* fileName;
        ImageManager::DeliveryMode mode;
        // Holds the isDegraded flag expected of each delivery in order, so its length is also the
        // expected number of deliveries.
        QList<bool> degradedSequence;
        int heicThumbnailSize = 160;
    };
    const Case cases[] = {
        {"a.jpg", ImageManager::DeliveryMode::opportunistic, {true, false}},
        {"b.heic", ImageManager::DeliveryMode::opportunistic, {true, false}},
        // Without a thumbnail a degraded image costs a full decode: the final one comes alone.
        {"e.heic", ImageManager::DeliveryMode::opportunistic, {false}, 0},
        {"c.heic", ImageManager::DeliveryMode::fastFormat, {false}},
        {"d.jpg", ImageManager::DeliveryMode::highQualityFormat, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const Asset asset = addPhoto(QString::fromLatin1(c.fileName), ResourceAvailability::local, c.heicThumbnailSize);
        ImageManager manager(library);
        const QList<Delivery> deliveries = request(manager, asset, {400, 400}, c.mode);
        // Stops the test on a mismatch, because the loop below indexes both lists together and
        // last() needs at least one element.
        ASSERT_EQ(deliveries.size(), c.degradedSequence.size());
        for (qsizetype i = 0; i < deliveries.size(); ++i) {
            EXPECT_EQ(deliveries[i].info.isDegraded, c.degradedSequence[i]);
            EXPECT_TRUE(deliveries[i].onMainThread);
            EXPECT_FALSE(deliveries[i].info.error);
            EXPECT_TRUE(MediaFixtures::looksUpright(deliveries[i].image));
            // A format the views blit and scale without converting it on the main thread.
            const QImage::Format format = deliveries[i].image.format();
            EXPECT_TRUE(format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied) << format;
        }
        const QImage& final = deliveries.last().image;
        // A fast HEIC request is served from its embedded thumbnail.
        const bool thumbnail = c.mode == ImageManager::DeliveryMode::fastFormat && c.heicThumbnailSize > 0;
        // The 640 by 480 source fitted into 400 by 400 is scaled by 400/640 = 0.625, which gives
        // 400 by 300. The thumbnail with its long side of 160 has the same shape and so measures
        // 160 by 120.
        EXPECT_EQ(final.size(), thumbnail ? QSize(160, 120) : QSize(400, 300));
        // With two deliveries the degraded image must be narrower than the final one. A single
        // delivery is the final image itself, so it is merely held to the requested width: less
        // than 401 means at most 400.
        EXPECT_LT(deliveries.first().image.width(), deliveries.size() == 2 ? final.width() : 401);
    }
}

TEST_F(ImageManagerTest, FailuresArriveAsErrorsInTheResult)
{
    struct Case {
        const char* name;
        // Builds the asset when its case runs, not when the table is set up, so each case prepares
        // and damages its own file just before the request.
        std::function<Asset()> add;
        QString domain;
        qint64 code;
        int posixUnderneath = 0;
        bool network = false;
    };
    // Looks at the library member when called, which matters because adding an asset inside a case
    // replaces it.
    const auto resourceFile = [&](const Asset& asset) { return library->resourceFilePath(library->resources(asset).first()); };
    const Case cases[] = {
        {"cloud without network", [&] { return addPhoto(QStringLiteral("cloud.jpg"), ResourceAvailability::cloud); },
         QStringLiteral("PhotoLibrary"), LibraryErrorCode::networkAccessRequired},
        {"failed download", [&] { return addPhoto(QStringLiteral("offline.jpg"), ResourceAvailability::cloud); },
         QStringLiteral("PhotoLibrary"), LibraryErrorCode::networkError, 0, true},
        {"damaged file",
         [&] {
             // The length is given explicitly: three leading bytes and the eight characters of the
             // text make 11, and the twelfth is the literal's terminating zero. The start is that
             // of a JPEG, but no picture follows.
             const QString path = builder.fileWithBytes(QStringLiteral("bad.jpg"), QByteArray("\xFF\xD8\xFF garbage", 12));
             return addAsset(AssetMediaType::image, {NewResource {AssetResourceType::photo, path}});
         },
         QStringLiteral("Media"), MediaError::corrupt},
        {"missing file",
         [&] {
             const Asset asset = addPhoto(QStringLiteral("gone.jpg"));
             // Removed after the asset was fetched, so the catalog still lists a resource whose
             // file is gone. The result must name the library error and keep ENOENT further down
             // its chain.
             QFile::remove(resourceFile(asset));
             return asset;
         },
         QStringLiteral("PhotoLibrary"), LibraryErrorCode::invalidResource, ENOENT},
        {"link out of resources/",
         [&] {
             const Asset asset = addPhoto(QStringLiteral("linked.jpg"));
             const QString outside = builder.scratchPath(QStringLiteral("outside.jpg"));
             MediaFixtures::writeJpeg(outside);
             QFile::remove(resourceFile(asset));
             // QFile::link takes the target first and the link's name second, so the resource's
             // own path now leads outside. The target is a valid JPEG, which means the expected
             // error cannot come from decoding it.
             QFile::link(outside, resourceFile(asset));
             return asset;
         },
         QStringLiteral("PhotoLibrary"), LibraryErrorCode::invalidResource},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Asset asset = c.add();
        auto resources = std::make_shared<ResourceManager>(library);
        // These settings apply to each case, but matter for the one that allows network access:
        // its simulated download fails, with no delay between steps. The other cloud case has to
        // be refused for lack of permission instead.
        resources->setSimulatedDownloadStepSeconds(0);
        resources->setSimulatedDownloadFails(true);
        ImageManager manager(library, resources);
        const QList<Delivery> deliveries
            = request(manager, asset, {100, 100}, ImageManager::DeliveryMode::highQualityFormat, c.network);
        ASSERT_EQ(deliveries.size(), 1);
        EXPECT_TRUE(deliveries[0].image.isNull());
        ASSERT_TRUE(deliveries[0].info.error);
        EXPECT_EQ(deliveries[0].info.error->domain(), c.domain);
        EXPECT_EQ(deliveries[0].info.error->code(), c.code);
        // Zero means the case expects nothing particular underneath, so the chain is examined only
        // where a POSIX code is given.
        EXPECT_TRUE(c.posixUnderneath == 0 || deliveries[0].info.error->chainContainsPosix(c.posixUnderneath));
    }
}

TEST_F(ImageManagerTest, ShowsTheEditedRenditionAndVideoPosterFrames)
{
    const QString original = builder.scratchPath(QStringLiteral("o.jpg"));
    // The original is plain black while the edited rendition carries the fixture picture, so
    // looksUpright can tell which of the two resources was delivered.
    QImage black(64, 48, QImage::Format_RGB888);
    black.fill(Qt::black);
    black.save(original, "JPEG");
    const QString edited = builder.scratchPath(QStringLiteral("e.jpg"));
    MediaFixtures::writeJpeg(edited, {64, 48});
    const Asset photo = addAsset(AssetMediaType::image, {NewResource {AssetResourceType::photo, original},
                                                         NewResource {AssetResourceType::fullSizePhoto, edited}});
    const QString movie = builder.scratchPath(QStringLiteral("m.mov"));
    MovieWriter::Options options;
    options.size = {96, 64};
    MediaFixtures::writeMovie(movie, options);
    const Asset video = addAsset(AssetMediaType::video, {NewResource {AssetResourceType::video, movie}});

    ImageManager manager(library);
    EXPECT_TRUE(MediaFixtures::looksUpright(request(manager, photo, {}).last().image));
    // A 96 by 64 frame fitted into 48 by 48 is halved to 48 by 32, so the poster frame keeps the
    // movie's proportions.
    EXPECT_EQ(request(manager, video, {48, 48}).last().image.size(), QSize(48, 32));
}

TEST_F(ImageManagerTest, ACancelledRequestOnlyHearsThatItWasCancelled)
{
    const Asset asset = addPhoto(QStringLiteral("a.heic"));
    ImageManager manager(library);
    for (const bool cancelAfterDegraded : {false, true}) {
        SCOPED_TRACE(cancelAfterDegraded);
        auto deliveries = std::make_shared<QList<Delivery>>();
        ImageManager::RequestId id = ImageManager::invalidRequestId;
        // The handler captures id by reference and reads it when the degraded image arrives. That
        // works because deliveries never happen inside requestImage, so the assignment is complete
        // by then. The list is captured by value and shares ownership.
        id = manager.requestImage(asset, {300, 300}, ContentMode::aspectFill, {},
                                  [&, deliveries](const QImage& image, const ImageManager::ResultInfo& info) {
                                      deliveries->append({image, info, isMainThread()});
                                      if (info.isDegraded)
                                          manager.cancelImageRequest(id);
                                  });
        if (!cancelAfterDegraded)
            manager.cancelImageRequest(id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !deliveries->isEmpty() && deliveries->last().info.isCancelled; }, 120'000));
        // A later request of the same image ends after the decoding that was
        // under way; that decoding must not be delivered.
        request(manager, asset, {300, 300}, ImageManager::DeliveryMode::highQualityFormat);
        // Cancelling at once leaves just the notice. Cancelling from the handler of the degraded
        // image leaves that image and then the notice, hence two. In both cases the last entry has
        // a null image.
        ASSERT_EQ(deliveries->size(), cancelAfterDegraded ? 2 : 1);
        EXPECT_TRUE(deliveries->last().image.isNull());
        // Cancelling a request that has already ended must add no second notice, so the count
        // stays as it was.
        manager.cancelImageRequest(id);
        settle();
        EXPECT_EQ(deliveries->size(), cancelAfterDegraded ? 2 : 1);
    }
}

// A HEIC decoded whole on the pool waits while the shared gate is full; a JPEG
// read at its size and a request on the manager's own thread do not.
TEST_F(ImageManagerTest, WholeHeicDecodesOnThePoolWaitForTheSharedGate)
{
    const Asset heic = addPhoto(QStringLiteral("a.heic"));
    const Asset jpeg = addPhoto(QStringLiteral("b.jpg"));
    ImageManager manager(library);
    DecodeGate& gate = DecodeGate::shared();
    // The coroutine and the test share this slot: the coroutine puts the pass in when admitted,
    // and the test gives the whole budget back later by resetting it.
    auto held = std::make_shared<std::optional<DecodeGate::Pass>>();
    spawn([held, &gate]() -> Task<void> {
        auto entering = gate.enter(DecodeGate::kSharedPixelBudget);
        *held = co_await std::move(entering);
    });
    // The pass must be held before the first request goes out. Otherwise the HEIC decode might
    // enter the gate first and there would be nothing to wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held->has_value(); }, 120'000));

    ImageManager::RequestOptions pooled;
    pooled.deliveryMode = ImageManager::DeliveryMode::highQualityFormat;
    // Larger than the 160-pixel thumbnail: the primary is decoded.
    const Recorded waiting = record(manager, heic, {400, 400}, pooled);
    // Proves the HEIC request has reached the gate and is queued there, so the JPEG request that
    // follows really overtakes a waiting decode.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.waitingCount() == 1; }, 120'000));
    EXPECT_EQ(request(manager, jpeg, {400, 400}, pooled.deliveryMode).size(), 1);
    ImageManager::RequestOptions ownThread = pooled;
    ownThread.ownThread = true;
    const Recorded own = record(manager, heic, {400, 400}, ownThread);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !own.deliveries->isEmpty(); }, 120'000));
    EXPECT_FALSE(own.deliveries->first().image.isNull());
    settle();
    // By now a JPEG on the pool and the same HEIC on its own thread have both been delivered, yet
    // the queued request must still have heard nothing.
    EXPECT_TRUE(waiting.deliveries->isEmpty());

    held->reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waiting.deliveries->isEmpty(); }, 120'000));
    EXPECT_EQ(waiting.deliveries->first().image.size(), QSize(400, 300));
    settle();
    // The gate is shared beyond this test, so the pixels admitted for the decode must have been
    // returned along with those of the pass held here.
    EXPECT_EQ(gate.admittedPixels(), 0);
}

// Counts opens and reads of one file.
class FileAccessWatch {
public:
    explicit FileAccessWatch(const QString& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileAccessWatch() { close(m_fd); }
    // Reading removes the events from the queue, so each call reports just those since the
    // previous one and a caller that wants a total has to add them up. The kernel merges identical
    // events that follow each other unread, so the result shows whether there was access, not how
    // many reads took place.
    int accesses() const
    {
        alignas(inotify_event) char buffer[4096];
        int events = 0;
        for (ssize_t size; (size = read(m_fd, buffer, sizeof buffer)) > 0;) {
            // Events vary in length: each is a fixed header followed by len bytes of name.
            // Stepping by the header size alone would land inside a name whenever one is present.
            for (char* at = buffer; at < buffer + size; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                ++events;
        }
        return events;
    }

private:
    int m_fd;
};

// Every runner of the shared pool held by a more urgent job until let go.
class PoolHold {
public:
    PoolHold()
    {
        // The job copies the shared pointer to the gate, not the PoolHold, so the mutex and
        // condition stay valid for a blocker that is still waking up after the PoolHold is
        // destroyed.
        const auto hold = [gate = m_gate] {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
        };
        // One blocker for each thread the pool may use: with a maximum of 8, eight jobs wait and
        // no runner is left. The constructor does not wait for them to start; their higher
        // priority is what puts them ahead of jobs queued later.
        for (int n = 0; n < QThreadPool::globalInstance()->maxThreadCount(); ++n)
            m_blockers.append(spawn([hold]() -> Task<> { co_await detached(TaskPriority::userInitiated, hold); }));
    }
    // Opens the gate even when a failed ASSERT leaves the test early, since the pool is global and
    // blocked runners would hold up whatever uses it next. Letting go twice is harmless.
    ~PoolHold() { letGo(); }
    void letGo()
    {
        // The flag changes under the mutex, so a blocker cannot check it, find it closed and then
        // miss the notification before it starts to wait.
        std::lock_guard lock(m_gate->mutex);
        m_gate->open = true;
        m_gate->opened.notify_all();
    }
    // Call this after letGo(): with the gate still closed the first blocker would use up the whole
    // timeout and the answer would be false.
    bool blockersEnded() const
    {
        for (const TaskHandle<>& blocker : m_blockers) {
            if (!QTest::qWaitFor([&] { return blocker.isFinished(); }, 120'000))
                return false;
        }
        return true;
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    QList<TaskHandle<>> m_blockers;
};

TEST_F(ImageManagerTest, ARequestCancelledWhileQueuedNeverOpensItsFile)
{
    const Asset asset = addPhoto(QStringLiteral("a.jpg"));
    // Created after the photo was added, so the accesses made while writing the library are not
    // counted.
    const FileAccessWatch watch(library->resourceFilePath(library->resources(asset).first()));
    PoolHold pool;
    ImageManager manager(library);
    ImageManager::RequestOptions options;
    // Lower than the blockers' userInitiated priority, so the request's job stays queued behind
    // them until it has been cancelled.
    options.priority = TaskPriority::utility;
    const Recorded request = record(manager, asset, {100, 100}, options);
    manager.cancelImageRequest(request.id);
    pool.letGo();
    // The cancellation notice alone does not show that the queued job is finished. Once the
    // handler is gone no job remains that could open the file, and the count below is conclusive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return request.handlerAlive.expired(); }, 120'000));
    ASSERT_EQ(request.deliveries->size(), 1);
    EXPECT_TRUE(request.deliveries->at(0).info.isCancelled);
    EXPECT_EQ(watch.accesses(), 0);
    EXPECT_TRUE(pool.blockersEnded());
}

// The detail preview opens and decodes its file while grid decodes hold the pool;
// its quick image, decoded there beside it, still comes before the final one.
TEST_F(ImageManagerTest, ARequestOnItsOwnThreadDecodesWhileThePoolIsBusyAndDeliversItsDegradedImageFirst)
{
    const Asset asset = addPhoto(QStringLiteral("a.jpg"));
    const FileAccessWatch watch(library->resourceFilePath(library->resources(asset).first()));
    PoolHold pool;
    ImageManager manager(library);
    ImageManager::RequestOptions options;
    options.ownThread = true;
    const Recorded request = record(manager, asset, {320, 320}, options);
    const QList<Delivery>& deliveries = *request.deliveries;
    int accesses = 0;
    // Each call of accesses() empties the queue, so the condition adds up the results over its
    // repeated checks. More than one event is needed: the open alone gives one, and a read must
    // follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (accesses += watch.accesses()) > 1; }, 120'000)) << "opened and read";
    EXPECT_TRUE(deliveries.isEmpty());
    pool.letGo();
    // Waits for the request's last job, not its first image, so that the count of two deliveries
    // is final.
    ASSERT_TRUE(QTest::qWaitFor([&] { return request.handlerAlive.expired(); }, 120'000));
    ASSERT_EQ(deliveries.size(), 2);
    EXPECT_TRUE(deliveries[0].info.isDegraded);
    EXPECT_FALSE(deliveries[1].info.isDegraded);
    EXPECT_FALSE(deliveries[1].info.error);
    EXPECT_EQ(deliveries[1].image.size(), QSize(320, 240));
    EXPECT_TRUE(deliveries[1].onMainThread);
    EXPECT_TRUE(pool.blockersEnded());
}

TEST_F(ImageManagerTest, NothingIsDeliveredAfterTheManagerIsGone)
{
    const Asset asset = addPhoto(QStringLiteral("a.jpg"));
    int calls = 0;
    {
        ImageManager doomed(library);
        doomed.requestImage(asset, {100, 100}, ContentMode::aspectFit, {},
                            [&calls](const QImage&, const ImageManager::ResultInfo&) { ++calls; });
    }
    // Destroying the first manager must silence its request. The second one asks for the same
    // picture and waits for it, which gives a late delivery from the first the time to arrive and
    // be counted.
    ImageManager survivor(library);
    request(survivor, asset, {100, 100}, ImageManager::DeliveryMode::highQualityFormat);
    EXPECT_EQ(calls, 0);
}

class ImageManagerCachingTest : public ImageManagerTest {
protected:
    // Used for both starting and stopping, so the two calls describe the same images. Requests
    // meant to hit the cache must likewise ask for fastFormat.
    static ImageManager::RequestOptions fastOptions()
    {
        ImageManager::RequestOptions fast;
        fast.deliveryMode = ImageManager::DeliveryMode::fastFormat;
        return fast;
    }

    // Preheats every asset, then removes their files: from there only the cache can answer.
    void preheatWithoutFiles(CachingImageManager& manager, const QList<Asset>& assets)
    {
        manager.startCaching(assets, {256, 256}, ContentMode::aspectFit, fastOptions());
        // The files may go only once the images are held, or a preheating decode would find
        // nothing to read. The comparison expects a manager that held nothing before.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.cachedImageCount() == assets.size(); }, 120'000));
        for (const Asset& asset : assets)
            ASSERT_TRUE(QFile::remove(library->resourceFilePath(library->resources(asset).first())));
    }
};

TEST_F(ImageManagerCachingTest, APreheatedImageIsHandedToOneRequestAndNoLongerHeld)
{
    struct Case {
        const char* name;
        QList<int> requested;
        ImageManager::DeliveryMode mode;
        // What remains of the three preheated images: asking for 0 and 2 takes two and leaves one.
        // A request in another mode takes none, so all three stay.
        qsizetype heldAfter;
    };
    const Case cases[] = {
        {"none asked", {}, ImageManager::DeliveryMode::fastFormat, 3},
        {"one asked", {1}, ImageManager::DeliveryMode::fastFormat, 2},
        {"two asked", {0, 2}, ImageManager::DeliveryMode::fastFormat, 1},
        {"all asked", {0, 1, 2}, ImageManager::DeliveryMode::fastFormat, 0},
        {"another mode asked", {0, 1}, ImageManager::DeliveryMode::highQualityFormat, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Asset> assets;
        // Case name and index together keep the file names apart, as the cases share one builder:
        // "one asked-0.jpg" and "two asked-0.jpg" can coexist.
        for (int i = 0; i < 3; ++i)
            assets.append(addPhoto(QStringLiteral("%1-%2.jpg").arg(QLatin1String(c.name)).arg(i)));
        CachingImageManager manager(library);
        preheatWithoutFiles(manager, assets);
        for (const int index : c.requested) {
            const QList<Delivery> first = request(manager, assets[index], {256, 256}, c.mode);
            const bool served = c.mode == ImageManager::DeliveryMode::fastFormat;
            EXPECT_EQ(!first.last().info.error, served);
            if (served) {
                EXPECT_TRUE(MediaFixtures::looksUpright(first.last().image));
            }
            // Taken by the first request: a second one has to decode, and the file is gone.
            EXPECT_TRUE(request(manager, assets[index], {256, 256}, c.mode).last().info.error);
        }
        EXPECT_EQ(manager.cachedImageCount(), c.heldAfter);
    }
}

TEST_F(ImageManagerCachingTest, StoppingForgetsWhatWasNotTaken)
{
    const Asset kept = addPhoto(QStringLiteral("kept.jpg"));
    const Asset stopped = addPhoto(QStringLiteral("stopped.jpg"));
    CachingImageManager manager(library);
    preheatWithoutFiles(manager, {kept, stopped});
    // Another size does not match the image held at 256, and with the file gone the request fails.
    // It must not use up the held image either, which the last request of this test depends on.
    EXPECT_TRUE(request(manager, kept, {128, 128}, ImageManager::DeliveryMode::fastFormat).last().info.error);

    manager.stopCaching({stopped}, {256, 256}, ContentMode::aspectFit, fastOptions());
    // Two images were preheated and one was stopped. The count of one also shows that the failed
    // request above took nothing.
    EXPECT_EQ(manager.cachedImageCount(), 1);
    EXPECT_TRUE(request(manager, stopped, {256, 256}, ImageManager::DeliveryMode::fastFormat).last().info.error);
    EXPECT_FALSE(request(manager, kept, {256, 256}, ImageManager::DeliveryMode::fastFormat).last().info.error);
}

} // namespace
} // namespace lv
