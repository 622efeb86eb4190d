/*
 * Tests exporting the video of a library asset to a file through VideoExportSession. The fixture
 * writes small movies, adds them as resources of a video asset and requests a session, running
 * each asynchronous task to its end. The tests cover which version of an edited video is exported,
 * what cancelling leaves behind, and when a request gives a session, a null pointer or an error.
 * The session takes its files through a ResourceManager, so the errors expected of a request are
 * those of the library.
 */
#include "support/asynctest.h"
#include "support/librarybuilder.h"
#include "support/mediafixtures.h"

#include "platform/async/spawn.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/resourcemanager.h"
#include "platform/photos/videoexportsession.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace test;

class VideoExportSessionTest : public ::testing::Test {
protected:
    // Writes a movie into the builder's scratch folder, outside the library, and returns its path.
    // Codec and length are what the tests later recognise it by.
    QString movie(const QString& name, MovieWriter::Codec codec, double seconds)
    {
        MovieWriter::Options options;
        options.codec = codec;
        options.seconds = seconds;
        const QString path = builder.scratchPath(name);
        MediaFixtures::writeMovie(path, options);
        return path;
    }
    // Adds a video asset with these resources and opens the library anew, replacing the member.
    // session and the tests use this member, so addVideo has to come before them.
    Asset addVideo(QList<NewResource> resources)
    {
        NewAsset asset;
        asset.mediaType = AssetMediaType::video;
        asset.resources = std::move(resources);
        const QString id = builder.writer().addAsset(asset);
        library = builder.open();
        return library->fetchAssets(QStringList {id}).object(0);
    }

    // Makes a new manager for each request, with downloads that take no time. A null result means
    // that the asset gets no session; a failure of the request is thrown out of run.
    std::shared_ptr<VideoExportSession> session(const Asset& asset, bool networkAccessAllowed = false)
    {
        auto resources = std::make_shared<ResourceManager>(library);
        resources->setSimulatedDownloadStepSeconds(0);
        resources->setSimulatedDownloadFails(downloadFails);
        return run(VideoExportSession::request(library, resources, asset, networkAccessAllowed));
    }

    LibraryBuilder builder;
    std::shared_ptr<PhotoLibrary> library;
    // Read when session is called, so a test must set it before that.
    bool downloadFails = false;
};

TEST_F(VideoExportSessionTest, ExportsTheDisplayedVersion)
{
    // The two files differ in codec and length, H.264 for 1 second and HEVC for 2, so the output
    // shows which of them was exported.
    const QString original = movie(QStringLiteral("o.mov"), MovieWriter::Codec::h264, 1);
    const QString edit = movie(QStringLiteral("e.mov"), MovieWriter::Codec::hevc, 2);
    struct Case {
        const char* name;
        QList<NewResource> resources;
        AVCodecID expectedCodec;
        double expectedDuration;
    };
    const Case cases[] = {
        {"original", {NewResource {AssetResourceType::video, original}}, AV_CODEC_ID_H264, 1},
        {"edited", {NewResource {AssetResourceType::video, original}, NewResource {AssetResourceType::fullSizeVideo, edit}},
         AV_CODEC_ID_HEVC, 2},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Asset asset = addVideo(c.resources);
        const auto exported = session(asset);
        ASSERT_TRUE(exported);
        // The counter gives each case its own output file.
        const QString destination = builder.scratchPath(QStringLiteral("out%1.mp4").arg(index++));
        run(exported->exportTo(destination, VideoContainer::mpeg4));
        EXPECT_EQ(exported->status(), VideoExportSession::Status::completed);
        EXPECT_EQ(exported->progress(), 1.0);
        const OpenedMovie output(destination);
        // The output must have the codec of the chosen file even though the container changes from
        // MOV to MP4. The length may differ by 0.05 seconds.
        EXPECT_EQ(output.context()->streams[output.input().videoStreamIndex()]->codecpar->codec_id, c.expectedCodec);
        EXPECT_NEAR(output.input().durationSeconds(), c.expectedDuration, 0.05);
    }
}

TEST_F(VideoExportSessionTest, CancellingTheTaskStopsTheExportAndLeavesNoFile)
{
    const Asset asset = addVideo({NewResource {AssetResourceType::video, movie(QStringLiteral("o.mov"), MovieWriter::Codec::h264, 3)}});
    const auto exported = session(asset);
    const QString destination = builder.scratchPath(QStringLiteral("out.mov"));
    // The lambda borrows the session and the destination, which live until the task has been
    // awaited below.
    auto handle = spawn([&] { return exported->exportTo(destination, VideoContainer::quickTime); });
    // Cancelled right after the spawn, without waiting for progress, so the status must become
    // cancelled however far the export has got.
    handle.cancel();
    EXPECT_THROW(run(handle.value()), CancellationError);
    EXPECT_EQ(exported->status(), VideoExportSession::Status::cancelled);
    EXPECT_FALSE(QFile::exists(destination));
}

TEST_F(VideoExportSessionTest, OnlyVideosWithReachableFilesGetASession)
{
    const QString original = movie(QStringLiteral("o.mov"), MovieWriter::Codec::h264, 1);
    // The file is in the cloud but may be downloaded, so it counts as reachable.
    const Asset cloud = addVideo({NewResource {AssetResourceType::video, original, {}, {}, ResourceAvailability::cloud}});
    EXPECT_TRUE(session(cloud, true));
    NewAsset photo;
    photo.resources = {NewResource {AssetResourceType::photo, builder.jpegFile({8, 6})}};
    const QString id = builder.writer().addAsset(photo);
    // A photo is no failure: the request gives a null session and does not throw. The photo was
    // added after the library was opened, and this fetch still finds it.
    EXPECT_FALSE(session(library->fetchAssets(QStringList {id}).object(0), true));
}

TEST_F(VideoExportSessionTest, TheRequestFailsAsTheLibraryDoesForFilesItCannotHandOut)
{
    const QString original = movie(QStringLiteral("o.mov"), MovieWriter::Codec::h264, 1);
    // Looks up the file in the library that addVideo opened last, since the member is read at the
    // time of the call.
    const auto fileOf = [&](const Asset& asset) { return library->resourceFilePath(library->resources(asset).first()); };
    struct Case {
        const char* name;
        std::function<Asset()> add;
        bool network;
        qint64 expectedCode;
        // An errno that must appear in the chain of causes; 0 means that none is asked for.
        int posixUnderneath = 0;
    };
    // Each add function runs inside the loop, after downloadFails has been reset, so the failed
    // download case can set it for its own request.
    const Case cases[] = {
        {"cloud without network",
         [&] { return addVideo({NewResource {AssetResourceType::video, original, {}, {}, ResourceAvailability::cloud}}); },
         false, LibraryErrorCode::networkAccessRequired},
        {"failed download",
         [&] {
             downloadFails = true;
             return addVideo({NewResource {AssetResourceType::video, original, {}, {}, ResourceAvailability::cloud}});
         },
         true, LibraryErrorCode::networkError},
        {"missing file",
         [&] {
             const Asset asset = addVideo({NewResource {AssetResourceType::video, original}});
             QFile::remove(fileOf(asset));
             return asset;
         },
         false, LibraryErrorCode::invalidResource, ENOENT},
        {"link out of resources/",
         [&] {
             const Asset asset = addVideo({NewResource {AssetResourceType::video, original}});
             QFile::remove(fileOf(asset));
             // The link leads to a playable movie, so the refusal can only come from where the
             // file lies.
             QFile::link(original, fileOf(asset));
             return asset;
         },
         false, LibraryErrorCode::invalidResource},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        downloadFails = false;
        const Asset asset = c.add();
        try {
            // A null session ends up at the failure too: these requests have to throw.
            session(asset, c.network);
            ADD_FAILURE() << "made a session";
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.code(), c.expectedCode);
            // The missing file must keep ENOENT beneath the library's own code, so the cause is
            // not lost.
            EXPECT_TRUE(c.posixUnderneath == 0 || error.chainContainsPosix(c.posixUnderneath));
        }
    }
}

} // namespace
} // namespace lv
