/*
 * Checks that converting an image and rendering a movie onto a file system with no free block both
 * fail with an error that classifyFailure sorts as destinationNoSpace. SetUp mounts a tiny tmpfs
 * over a temporary folder and fills it, or skips the test where the namespace or the mount is
 * refused. The sources stay in the builder's scratch path, outside that mount, so only the output
 * lacks space. categoryOf runs the write and turns its exception into the category compared.
 */
#include "model/autoexport/autosyncfailurecategory.h"
#include "pipeline/livevideoexportexecutor.h"
#include "pipeline/productionimageconverter.h"
#include "pipeline/productionmediarenderer.h"
#include "platform/photos/resourcemanager.h"
#include "platform/fs/syscalls.h"
#include "support/asynctest.h"
#include "support/librarybuilder.h"
#include "support/mediafixtures.h"

#include "fullfilesystem.h"
#include "privatemountnamespace.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <functional>

namespace lv {
namespace {

using namespace test;

std::shared_ptr<LiveVideoExportExecutor> liveExecutor(const std::shared_ptr<PhotoLibrary>& library)
{
    return std::make_shared<LiveVideoExportExecutor>(library, std::make_shared<ResourceManager>(library));
}

// This binary runs in a mount namespace of its own, so the mount never reaches the host.
class FullDestinationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hasPrivateMountNamespace())
            GTEST_SKIP() << "no private mount namespace here";
        ASSERT_TRUE(folder.isValid());
        point = QDir::cleanPath(folder.path());
        if (::mount("lumvale-full", sys::encodedPath(point).constData(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "tmpfs mounts are refused here";
        // Set only once the mount exists, because TearDown also runs after a skip and must not
        // unmount anything then.
        mounted = true;
        // 64 KiB holds at most sixteen of the 4096-byte blocks the filler is written in, so this
        // ends quickly.
        takeEveryFreeBlock(point);
    }
    void TearDown() override
    {
        // Runs before folder is destroyed, so the directory is no longer a mount point when it is
        // removed. MNT_DETACH works even while a file there is still open.
        if (mounted)
            ::umount2(sys::encodedPath(point).constData(), MNT_DETACH);
    }

    static AutoSyncFailureCategory categoryOf(const std::function<void()>& work)
    {
        try {
            work();
        } catch (const std::exception& error) {
            return classifyFailure(error);
        }
        // ADD_FAILURE does not leave the function, so a value must still be returned; unknown also
        // fails the caller's comparison with destinationNoSpace.
        ADD_FAILURE() << "the write into a full destination succeeded";
        return AutoSyncFailureCategory::unknown;
    }

    QTemporaryDir folder;
    QString point;
    bool mounted = false;
    LibraryBuilder builder;
};

TEST_F(FullDestinationTest, AConversionIntoAFullDestinationIsADestinationFailure)
{
    const QString source = builder.scratchPath(QStringLiteral("photo.heic"));
    MediaFixtures::writeHeic(source, {640, 480});
    const auto category = categoryOf([&] {
        run(ProductionImageConverter().convertHEIC(source, point + QStringLiteral("/photo.jpg"), 0.85));
    });
    EXPECT_EQ(category, AutoSyncFailureCategory::destinationNoSpace);
}

TEST_F(FullDestinationTest, ARenderIntoAFullDestinationIsADestinationFailure)
{
    const QString movie = builder.scratchPath(QStringLiteral("movie.mov"));
    MediaFixtures::writeMovie(movie);
    NewAsset asset;
    asset.mediaType = AssetMediaType::video;
    asset.resources = {NewResource {AssetResourceType::video, movie, QStringLiteral("IMG_0001.MOV")}};
    const QString id = builder.writer().addAsset(asset);
    ProductionMediaRenderer renderer(liveExecutor(builder.open()),
                                     [](std::optional<RenderActivity>) {});
    const auto category = categoryOf([&] {
        run(renderer.render({id, QStringLiteral("IMG_0001.MOV"), QString::fromLatin1(kMediaFileTypeQuickTimeMovie),
                             MediaRenderRequest::Kind::video},
                            point + QStringLiteral("/movie.mov")));
    });
    EXPECT_EQ(category, AutoSyncFailureCategory::destinationNoSpace);
}

} // namespace
} // namespace lv
