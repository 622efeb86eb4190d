#include "support/mediafixtures.h"

#include "platform/media/avinput.h"
#include "platform/media/mediaerror.h"
#include "platform/media/videoremuxer.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <gtest/gtest.h>

#include <cmath>

namespace lv {
namespace {

using namespace test;

struct RemuxCase {
    const char* name;
    MovieWriter::Codec codec;
    VideoContainer container;
    const char* expectedMuxerBrand; // major brand of the output
    uint32_t expectedVideoTag;
    unsigned expectedStreams;       // the source has video and a timecode track
};

double rotationOf(const AVStream* stream)
{
    const auto* matrix = reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    return matrix ? av_display_rotation_get(matrix) : 0;
}

TEST(VideoRemuxerTest, CopiesStreamsIntoTheContainerKeepingTagRotationAndDuration)
{
    const RemuxCase cases[] = {
        {"hevc to mp4 drops the data track", MovieWriter::Codec::hevc, VideoContainer::mpeg4, "isom", MKTAG('h', 'v', 'c', '1'), 1},
        {"hevc to mov keeps it", MovieWriter::Codec::hevc, VideoContainer::quickTime, "qt  ", MKTAG('h', 'v', 'c', '1'), 2},
        {"h264 to m4v", MovieWriter::Codec::h264, VideoContainer::m4v, "M4V ", MKTAG('a', 'v', 'c', '1'), 1},
        {"hevc to m4v", MovieWriter::Codec::hevc, VideoContainer::m4v, "M4V ", MKTAG('h', 'v', 'c', '1'), 1},
    };
    QTemporaryDir dir;
    int index = 0;
    for (const RemuxCase& c : cases) {
        SCOPED_TRACE(c.name);
        MovieWriter::Options options;
        options.codec = c.codec;
        options.seconds = 1.5;
        options.rotationDegrees = 90;
        options.timecodeTrack = true;
        options.creationTime = QDateTime(QDate(2020, 3, 1), QTime(8, 0), Qt::UTC);
        const QString source = dir.filePath(QStringLiteral("s%1.mov").arg(index));
        const QString destination = dir.filePath(QStringLiteral("d%1.out").arg(index++));
        MediaFixtures::writeMovie(source, options);
        VideoRemuxer::remux(source, destination, c.container);

        const OpenedMovie in(source);
        const OpenedMovie out(destination);
        ASSERT_EQ(in.context()->nb_streams, 2u);
        EXPECT_EQ(out.context()->nb_streams, c.expectedStreams);
        const AVStream* video = out.context()->streams[out.input().videoStreamIndex()];
        EXPECT_EQ(video->codecpar->codec_tag, c.expectedVideoTag);
        EXPECT_NEAR(out.input().durationSeconds(), in.input().durationSeconds(), 0.05);
        EXPECT_NEAR(rotationOf(video), -90, 0.01);
        const AVDictionaryEntry* brand = av_dict_get(out.context()->metadata, "major_brand", nullptr, 0);
        ASSERT_TRUE(brand);
        EXPECT_STREQ(brand->value, c.expectedMuxerBrand);
        const AVDictionaryEntry* created = av_dict_get(out.context()->metadata, "creation_time", nullptr, 0);
        ASSERT_TRUE(created);
        EXPECT_EQ(QString::fromUtf8(created->value).left(19), QStringLiteral("2020-03-01T08:00:00"));
    }
}

TEST(VideoRemuxerTest, CancellingOrFailingLeavesNoOutputFile)
{
    QTemporaryDir dir;
    MovieWriter::Options options;
    options.seconds = 3;
    const QString source = dir.filePath(QStringLiteral("s.mov"));
    MediaFixtures::writeMovie(source, options);

    const QString cancelled = dir.filePath(QStringLiteral("cancelled.mp4"));
    bool halfway = false;
    VideoRemuxer::Observer observer;
    observer.progress = [&](double fraction) { halfway = halfway || fraction >= 0.5; };
    observer.isCancelled = [&] { return halfway; };
    EXPECT_THROW(VideoRemuxer::remux(source, cancelled, VideoContainer::mpeg4, observer), CancellationError);
    EXPECT_TRUE(halfway);
    EXPECT_FALSE(QFile::exists(cancelled));

    const QString truncated = dir.filePath(QStringLiteral("truncated.mov"));
    MediaFixtures::writeTruncatedCopy(source, truncated, QFile(source).size() / 2);
    const QString failed = dir.filePath(QStringLiteral("failed.mp4"));
    EXPECT_THROW(VideoRemuxer::remux(truncated, failed, VideoContainer::mpeg4), MediaError);
    EXPECT_FALSE(QFile::exists(failed));
}

TEST(VideoRemuxerTest, ReportsProgressUpToCompletion)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("s.mov"));
    MediaFixtures::writeMovie(source);
    double last = -1;
    bool increasing = true;
    VideoRemuxer::Observer observer;
    observer.progress = [&](double fraction) {
        increasing = increasing && fraction >= last;
        last = fraction;
    };
    VideoRemuxer::remux(source, dir.filePath(QStringLiteral("d.mp4")), VideoContainer::mpeg4, observer);
    EXPECT_TRUE(increasing);
    EXPECT_EQ(last, 1.0);
}

} // namespace
} // namespace lv
