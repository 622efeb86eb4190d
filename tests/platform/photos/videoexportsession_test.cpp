#include "support/asynctest.h"
#include "support/librarybuilder.h"
#include "support/mediafixtures.h"

#include "platform/async/spawn.h"
#include "platform/media/avinput.h"
#include "platform/photos/libraryerror.h"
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
    QString movie(const QString& name, MovieWriter::Codec codec, double seconds)
    {
        MovieWriter::Options options;
        options.codec = codec;
        options.seconds = seconds;
        const QString path = builder.scratchPath(name);
        MediaFixtures::writeMovie(path, options);
        return path;
    }
    Asset addVideo(QList<NewResource> resources)
    {
        NewAsset asset;
        asset.mediaType = AssetMediaType::video;
        asset.resources = std::move(resources);
        const QString id = builder.writer().addAsset(asset);
        library = builder.open();
        return library->fetchAssets(QStringList {id}).object(0);
    }

    LibraryBuilder builder;
    std::shared_ptr<PhotoLibrary> library;
};

TEST_F(VideoExportSessionTest, ExportsTheDisplayedVersion)
{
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
        const auto session = VideoExportSession::make(library, asset, false);
        ASSERT_TRUE(session);
        const QString destination = builder.scratchPath(QStringLiteral("out%1.mp4").arg(index++));
        run(session->exportTo(destination, VideoContainer::mpeg4));
        EXPECT_EQ(session->status(), VideoExportSession::Status::completed);
        EXPECT_EQ(session->progress(), 1.0);
        const AvInput output(destination);
        EXPECT_EQ(output.context()->streams[output.videoStreamIndex()]->codecpar->codec_id, c.expectedCodec);
        EXPECT_NEAR(output.durationSeconds(), c.expectedDuration, 0.05);
    }
}

TEST_F(VideoExportSessionTest, CancellingTheTaskStopsTheExportAndLeavesNoFile)
{
    const Asset asset = addVideo({NewResource {AssetResourceType::video, movie(QStringLiteral("o.mov"), MovieWriter::Codec::h264, 3)}});
    const auto session = VideoExportSession::make(library, asset, false);
    const QString destination = builder.scratchPath(QStringLiteral("out.mov"));
    auto handle = spawn([&] { return session->exportTo(destination, VideoContainer::quickTime); });
    handle.cancel();
    EXPECT_THROW(run(handle.value()), CancellationError);
    EXPECT_EQ(session->status(), VideoExportSession::Status::cancelled);
    EXPECT_FALSE(QFile::exists(destination));
}

TEST_F(VideoExportSessionTest, OnlyVideosWithReachableFilesGetASession)
{
    const QString original = movie(QStringLiteral("o.mov"), MovieWriter::Codec::h264, 1);
    const Asset cloud = addVideo({NewResource {AssetResourceType::video, original, {}, {}, ResourceAvailability::cloud}});
    try {
        VideoExportSession::make(library, cloud, false);
        FAIL() << "made a session without network access";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.code(), LibraryErrorCode::networkAccessRequired);
    }
    EXPECT_TRUE(VideoExportSession::make(library, cloud, true));
    NewAsset photo;
    photo.resources = {NewResource {AssetResourceType::photo, builder.jpegFile({8, 6})}};
    const QString id = builder.writer().addAsset(photo);
    EXPECT_FALSE(VideoExportSession::make(library, library->fetchAssets(QStringList {id}).object(0), true));
}

} // namespace
} // namespace lv
