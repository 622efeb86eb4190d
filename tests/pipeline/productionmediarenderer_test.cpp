/*
 * Checks how a render request becomes a video file, in two halves. The renderer tests use a fake
 * executor that records calls and can fail or wait on demand, so the order of activity reports,
 * session request and run can be compared exactly, along with logging and cancellation. The
 * executor tests render a real movie from a test library and look at the resulting container, at
 * cancelling during a slow download, and at assets that give no video session. Where a test needs
 * a render caught midway, it spins until the wanted point is reached and only then cancels or
 * resumes.
 */
#include "pipeline/productionmediarenderer.h"
#include "platform/photos/resourcemanager.h"

#include "pipeline/exporterror.h"
#include "pipeline/livevideoexportexecutor.h"
#include "pipeline/videoexportexecutor.h"
#include "platform/async/continuation.h"
#include "platform/async/spawn.h"
#include "platform/core/logger.h"
#include "platform/media/mediaerror.h"
#include "platform/photos/photolibrary.h"
#include "support/asynctest.h"
#include "support/librarybuilder.h"
#include "support/mediafixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace lv {
namespace {

using namespace test;

// The executor and its resource manager are given the same library object, so an asset found by
// one can be read by the other.
std::shared_ptr<LiveVideoExportExecutor> liveExecutor(const std::shared_ptr<PhotoLibrary>& library)
{
    return std::make_shared<LiveVideoExportExecutor>(library, std::make_shared<ResourceManager>(library));
}

// Records what the renderer asks, in order, beside the activities it reports.
class FakeExecutor : public VideoExportExecutor {
public:
    Task<std::shared_ptr<ExportSessionHandle>> requestSession(QString assetId) override
    {
        // Recorded before the scripted error or wait, so a request that fails or hangs still shows
        // up in the events.
        events.append(QStringLiteral("request ") + assetId);
        if (requestError)
            throw *requestError;
        // Suspends until the test resumes the stored continuation. A value in requesting is
        // therefore the sign that the render has got this far.
        if (requestWaits)
            co_await withCheckedContinuation<void>(
                [this](Continuation<void> continuation) { requesting = continuation; },
                QStringLiteral("requestSession"));
        // The handle wraps no session; the fake's other methods ignore the handle they are given.
        co_return std::make_shared<ExportSessionHandle>(nullptr);
    }
    Task<void> runExport(std::shared_ptr<ExportSessionHandle>, QString destination, QString fileType) override
    {
        events.append(QStringLiteral("run %1 %2").arg(destination, fileType));
        if (runError)
            throw *runError;
        // Without waitsForCancel the run ends at once, as a success. With it, the run can end only
        // through cancel(), which resumes the continuation stored here.
        if (!waitsForCancel)
            co_return;
        co_await withCheckedContinuation<void>([this](Continuation<void> continuation) { running = continuation; },
                                               QStringLiteral("runExport"));
    }
    // Relies on a run that is already suspended, because it resumes the continuation in running. A
    // test must wait for running to hold a value before it cancels.
    void cancel(const std::shared_ptr<ExportSessionHandle>&) override
    {
        events.append(QStringLiteral("cancel"));
        // A session stopped mid-write may fail with its own error rather than a cancellation.
        running->resumeThrowing(MediaError(MediaError::remuxFailed, QStringLiteral("stopped")));
    }

    QStringList events;
    std::optional<Error> requestError;
    std::optional<Error> runError;
    bool waitsForCancel = false;
    bool requestWaits = false;
    std::optional<Continuation<void>> running;
    std::optional<Continuation<void>> requesting;
};

// Picks only the renderer's own error lines, so messages of other categories or lower levels do
// not disturb the counts in the tests.
QStringList rendererFailureLines()
{
    QStringList lines;
    for (const LogEntry& entry : Logger::recentEntries()) {
        if (entry.category == u"MediaRenderer" && entry.level == LogLevel::error)
            lines.append(entry.message);
    }
    return lines;
}

class ProductionMediaRendererTest : public ::testing::Test {
protected:
    ProductionMediaRendererTest()
        : executor(std::make_shared<FakeExecutor>())
        , renderer(executor, [this](std::optional<RenderActivity> activity) {
            // Activities go into the same list as the executor's calls, which is what lets one
            // comparison prove their relative order. Whatever is not downloading is noted as
            // rendering.
            executor->events.append(activity == RenderActivity::downloading ? QStringLiteral("downloading")
                                                                            : QStringLiteral("rendering"));
        })
    {
        // The recent entries are shared through Logger's static functions, so lines left by an
        // earlier test would otherwise be counted here.
        Logger::clearRecentEntries();
    }

    const MediaRenderRequest request {QStringLiteral("A1"), QStringLiteral("IMG_0002.MP4"),
                                      QString::fromLatin1(kMediaFileTypeMPEG4), MediaRenderRequest::Kind::video};
    // Must stay declared above the renderer: members are initialised in declaration order, and the
    // renderer's initialiser takes this pointer.
    std::shared_ptr<FakeExecutor> executor;
    ProductionMediaRenderer renderer;
};

TEST_F(ProductionMediaRendererTest, ReportsDownloadingBeforeTheRequestAndRenderingBeforeTheRun)
{
    run(renderer.render(request, QStringLiteral("/tmp/out.mp4")));
    // Each activity is announced ahead of the step it describes, so a user sees downloading while
    // the session is still being requested. The last word of the run entry is the file type,
    // passed on unchanged from the request.
    EXPECT_EQ(executor->events,
              QStringList({"downloading", "request A1", "rendering", "run /tmp/out.mp4 mp4"}));
    EXPECT_TRUE(rendererFailureLines().isEmpty());
}

TEST_F(ProductionMediaRendererTest, FailuresOfEitherStepAreLoggedOnceAndRethrown)
{
    const struct {
        const char* name;
        bool duringRequest;
        const char* line;
    } cases[] = {
        {"request", true, "requestSession failed for id: A1 error: "},
        {"run", false, "runExport failed for id: A1 error: "},
    };
    // All cases share the fixture's executor, so both scripted errors are cleared before one is
    // set. Otherwise the request error of the first case would also end the second one before its
    // run.
    for (const auto& c : cases) {
        Logger::clearRecentEntries();
        const Error failure(QString::fromLatin1(kExportErrorDomain), 6, QStringLiteral("gone"));
        executor->requestError.reset();
        executor->runError.reset();
        (c.duringRequest ? executor->requestError : executor->runError) = failure;
        try {
            run(renderer.render(request, QStringLiteral("/tmp/out.mp4")));
            // Reached only when render returns without throwing.
            ADD_FAILURE() << c.name;
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), 6) << c.name;
        }
        const QStringList lines = rendererFailureLines();
        // Exactly one line means that the failing step logs the error and nothing further up logs
        // it again. The line names the step and the asset and ends with the error's domain and
        // code, here [Export 6].
        ASSERT_EQ(lines.size(), 1) << c.name;
        EXPECT_TRUE(lines[0].startsWith(QString::fromLatin1(c.line))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(u"[Export 6]")) << lines[0].toStdString();
    }
}

TEST_F(ProductionMediaRendererTest, CancellingTheRunStopsTheSessionAndEndsSilently)
{
    executor->waitsForCancel = true;
    auto handle = spawn([this] { return renderer.render(request, QStringLiteral("/tmp/out.mp4")); });
    // The cancellation has to arrive while runExport is suspended. Cancelling earlier could end
    // the render before there is a session to stop, and cancel() on the fake would never be
    // exercised.
    ASSERT_TRUE(test::detail::spinUntil([this] { return executor->running.has_value(); },
                                        QDeadlineTimer(defaultRunDeadline)));
    handle.cancel();

    // The fake ends the run with a MediaError, yet the caller must see a CancellationError, and no
    // error line may be logged for it.
    EXPECT_THROW(run(handle.value()), CancellationError);
    EXPECT_EQ(executor->events.last(), QStringLiteral("cancel"));
    EXPECT_TRUE(rendererFailureLines().isEmpty());
}

// The caller may drop the renderer while a render it started is still waiting.
TEST_F(ProductionMediaRendererTest, ARenderOutlivesTheRendererThatStartedIt)
{
    executor->requestWaits = true;
    QStringList activities;
    auto owned = std::make_unique<ProductionMediaRenderer>(executor, [&activities](std::optional<RenderActivity> a) {
        activities.append(a == RenderActivity::downloading ? QStringLiteral("downloading") : QStringLiteral("rendering"));
    });
    auto handle = spawn([&owned, this] { return owned->render(request, QStringLiteral("/tmp/out.mp4")); });
    // The spawned lambda reaches the renderer through a reference to owned, so the render must
    // have started before the reset below. Once requestSession is suspended, that lambda has done
    // its part.
    ASSERT_TRUE(test::detail::spinUntil([this] { return executor->requesting.has_value(); },
                                        QDeadlineTimer(defaultRunDeadline)));
    owned.reset();
    executor->requesting->resume();

    run(handle.value());
    // The rendering report comes after the renderer is gone. The render must therefore hold the
    // executor and the activity callback itself and not reach for them through the destroyed
    // object.
    EXPECT_EQ(activities, QStringList({"downloading", "rendering"}));
    EXPECT_EQ(executor->events.last(), QStringLiteral("run /tmp/out.mp4 mp4"));
}

// Reads the file type box at the start of an MP4 or QuickTime file: four bytes of size, then the
// type "ftyp" in bytes 4 to 7, then the major brand in bytes 8 to 11. A brand is four bytes with
// its spaces, as in "qt  ". A file that is too short gives shorter pieces, which match nothing.
bool hasMajorBrand(const QString& path, const QByteArray& brand)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    return head.mid(4, 4) == "ftyp" && head.mid(8, 4) == brand;
}

TEST(LiveVideoExportExecutorTest, RendersTheEditedVideoIntoTheRequestedContainer)
{
    LibraryBuilder builder;
    const QString movie = builder.scratchPath(QStringLiteral("source.mov"));
    MediaFixtures::writeMovie(movie);
    NewAsset asset;
    asset.mediaType = AssetMediaType::video;
    asset.resources = {NewResource {AssetResourceType::video, movie, QStringLiteral("IMG_0002.MOV")}};
    const QString id = builder.writer().addAsset(asset);
    ProductionMediaRenderer renderer(liveExecutor(builder.open()),
                                     [](std::optional<RenderActivity>) {});
    // The same QuickTime source is rendered into each container, so the brand found in the output
    // must follow the requested type and not the source. The type is also part of the output name,
    // which gives each case a file of its own.
    const struct {
        const char* fileType;
        QByteArray brand;
    } cases[] = {{kMediaFileTypeMPEG4, "isom"}, {kMediaFileTypeM4V, "M4V "}, {kMediaFileTypeQuickTimeMovie, "qt  "}};
    for (const auto& c : cases) {
        const QString destination = builder.scratchPath(QStringLiteral("out-%1").arg(QString::fromLatin1(c.fileType)));
        run(renderer.render({id, QStringLiteral("IMG_0002.MOV"), QString::fromLatin1(c.fileType),
                             MediaRenderRequest::Kind::video},
                            destination));
        EXPECT_TRUE(hasMajorBrand(destination, c.brand)) << c.fileType;
    }
}

// The download takes five steps of a second; a cancelled request must not wait them out.
TEST(LiveVideoExportExecutorTest, CancellingWhileTheVideoDownloadsStopsTheRequest)
{
    LibraryBuilder builder;
    const QString movie = builder.scratchPath(QStringLiteral("source.mov"));
    MediaFixtures::writeMovie(movie);
    NewAsset asset;
    asset.mediaType = AssetMediaType::video;
    // Cloud availability is what makes the request download the movie first, so that there is a
    // slow step to cancel.
    asset.resources = {NewResource {AssetResourceType::video, movie, QStringLiteral("IMG_0002.MOV"), {},
                                    ResourceAvailability::cloud}};
    const QString id = builder.writer().addAsset(asset);
    const auto library = builder.open();
    const auto resources = std::make_shared<ResourceManager>(library);
    resources->setSimulatedDownloadStepSeconds(1.0);
    std::optional<RenderActivity> activity;
    ProductionMediaRenderer renderer(std::make_shared<LiveVideoExportExecutor>(library, resources),
                                     [&activity](std::optional<RenderActivity> reported) { activity = reported; });
    const QString destination = builder.scratchPath(QStringLiteral("out.mov"));

    QElapsedTimer timer;
    timer.start();
    const MediaRenderRequest request {id, QStringLiteral("IMG_0002.MOV"),
                                      QString::fromLatin1(kMediaFileTypeQuickTimeMovie),
                                      MediaRenderRequest::Kind::video};
    // The lambda captures by reference. Waiting on the handle below keeps the renderer, the
    // request and the destination alive until the task has ended.
    auto handle = spawn([&]() -> Task<void> { co_await renderer.render(request, destination); });
    ASSERT_TRUE(test::detail::spinUntil([&] { return activity == RenderActivity::downloading; },
                                        QDeadlineTimer(defaultRunDeadline)));
    handle.cancel();
    EXPECT_THROW(run(handle.value()), CancellationError);
    // The full download would take about 5000 ms, so a result under 4000 ms shows that the
    // cancellation cut it short. The margin leaves room for slow machines.
    EXPECT_LT(timer.elapsed(), 4000);
    // The last report is still downloading, so the render never went on to its second step, and no
    // output file was begun.
    EXPECT_EQ(activity, RenderActivity::downloading);
    EXPECT_FALSE(QFile::exists(destination));
}

TEST(LiveVideoExportExecutorTest, AssetsWithoutAVideoSession)
{
    LibraryBuilder builder;
    const QString photo = builder.add({});
    const auto library = builder.open();
    LiveVideoExportExecutor executor(library, std::make_shared<ResourceManager>(library));
    // The two refusals carry different codes, so a caller can tell an asset that is not found (6)
    // from one that is there but is no video (7).
    const struct {
        const char* name;
        QString assetId;
        qint64 code;
    } cases[] = {{"unknown id", QStringLiteral("00000000-0000-0000-0000-000000000000/L0/001"), 6},
                 {"a photo", photo, 7}};
    for (const auto& c : cases) {
        try {
            run(executor.requestSession(c.assetId));
            ADD_FAILURE() << c.name;
        } catch (const ExportError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
        }
    }
    // A handle without a session must end in an ExportError that callers can catch, not in a
    // crash.
    EXPECT_THROW(run(executor.runExport(std::make_shared<ExportSessionHandle>(nullptr), builder.scratchPath("x.mp4"),
                                        QString::fromLatin1(kMediaFileTypeMPEG4))),
                 ExportError);
}

} // namespace
} // namespace lv
