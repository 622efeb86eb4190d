/*
 * Remuxes generated movies and reopens the results with libavformat to see what survived: streams,
 * codec tags, rotation, duration, creation time, audio and cover art. A stream left out on purpose
 * must appear in the returned list of dropped streams. Where the copy is cancelled, the source is
 * damaged or the container cannot hold a stream, the remuxer must throw and leave no file at the
 * destination. The last test covers the step below that, turning libav error codes into media
 * errors.
 */
#include "support/mediafixtures.h"

#include "platform/media/avinput.h"
#include "platform/media/mediaerror.h"
#include "platform/media/videoremuxer.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <gtest/gtest.h>

#include <cmath>

namespace lv {
namespace {

using namespace test;

// One source codec and target container, with what the reopened output must show. Brands are
// compared with their padding, since a major brand fills four characters, as in "qt  ".
struct RemuxCase {
    const char* name;
    MovieWriter::Codec codec;
    VideoContainer container;
    const char* expectedMuxerBrand; // major brand of the output
    uint32_t expectedVideoTag;
    unsigned expectedStreams;       // the source has video and a timecode track
};

// Gives the display rotation in degrees, positive when counterclockwise, or 0 for a stream without
// a display matrix.
double rotationOf(const AVStream* stream)
{
    // Side data comes as bytes, while a display matrix is made of 32-bit integers, hence the cast.
    // The stream keeps ownership, so nothing is freed here.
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
        const VideoRemuxer::Result result = VideoRemuxer::remux(source, destination, c.container);

        // Only the timecode track may be left out, and the result says so.
        ASSERT_EQ(result.droppedStreams.size(), qsizetype(2 - c.expectedStreams));
        // Runs once for the mp4 and m4v cases, where 2 - 1 gives one dropped stream, and not at
        // all for QuickTime, where 2 - 2 gives none.
        for (const QString& dropped : result.droppedStreams)
            EXPECT_TRUE(dropped.startsWith(QLatin1String("data"))) << dropped.toStdString();
        const OpenedMovie in(source);
        const OpenedMovie out(destination);
        // Guards the premise of the case: if the source lacked its timecode track, there would be
        // nothing to drop or keep.
        ASSERT_EQ(in.context()->nb_streams, 2u);
        EXPECT_EQ(out.context()->nb_streams, c.expectedStreams);
        const AVStream* video = out.context()->streams[out.input().videoStreamIndex()];
        EXPECT_EQ(video->codecpar->codec_tag, c.expectedVideoTag);
        // The source is measured the same way as the output, so rounding to whole frames in the
        // fixture does not count against the remuxer.
        EXPECT_NEAR(out.input().durationSeconds(), in.input().durationSeconds(), 0.05);
        // The movie was written with 90 degrees; libavutil measures counterclockwise, so the same
        // quarter turn reads back as -90.
        EXPECT_NEAR(rotationOf(video), -90, 0.01);
        // The demuxer puts the file's major brand into the metadata. The lookup gives null when
        // the key is absent, so the assertion has to come before the value is read.
        const AVDictionaryEntry* brand = av_dict_get(out.context()->metadata, "major_brand", nullptr, 0);
        ASSERT_TRUE(brand);
        EXPECT_STREQ(brand->value, c.expectedMuxerBrand);
        const AVDictionaryEntry* created = av_dict_get(out.context()->metadata, "creation_time", nullptr, 0);
        ASSERT_TRUE(created);
        // The first 19 characters hold the date and the time to the second; a fraction or zone
        // mark behind them does not matter here.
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
    // The flag latches at the first report of at least one half, and the cancel check answers with
    // it. The copy therefore gets well under way before it is stopped, and the check of the flag
    // further down proves that progress reached that point.
    observer.progress = [&](double fraction) { halfway = halfway || fraction >= 0.5; };
    observer.isCancelled = [&] { return halfway; };
    EXPECT_THROW(VideoRemuxer::remux(source, cancelled, VideoContainer::mpeg4, observer), CancellationError);
    EXPECT_TRUE(halfway);
    EXPECT_FALSE(QFile::exists(cancelled));

    const QString truncated = dir.filePath(QStringLiteral("truncated.mov"));
    // With half the bytes gone, the remux must fail as an error and not as a cancellation, and
    // again leave nothing behind.
    MediaFixtures::writeTruncatedCopy(source, truncated, QFile(source).size() / 2);
    const QString failed = dir.filePath(QStringLiteral("failed.mp4"));
    EXPECT_THROW(VideoRemuxer::remux(truncated, failed, VideoContainer::mpeg4), MediaError);
    EXPECT_FALSE(QFile::exists(failed));
}

TEST(VideoRemuxerTest, ReportsProgressUpToCompletionNeverSteppingBack)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("s.mov"));
    MovieWriter::Options options;
    options.seconds = 2;
    options.bFrames = true; // in file order, B-frames show earlier than the frames before them
    options.audio = MovieWriter::Audio::aac;
    MediaFixtures::writeMovie(source, options);
    // -1 lies below the range of fractions, so a first report of 0 passes. Equal reports pass too,
    // but a single step back turns the flag false for good.
    double last = -1;
    bool increasing = true;
    VideoRemuxer::Observer observer;
    observer.progress = [&](double fraction) {
        increasing = increasing && fraction >= last;
        last = fraction;
    };
    VideoRemuxer::remux(source, dir.filePath(QStringLiteral("d.mp4")), VideoContainer::mpeg4, observer);
    EXPECT_TRUE(increasing);
    // Compared exactly: the last report has to be 1.0 itself, not a value rounded close to it.
    EXPECT_EQ(last, 1.0);
}

// Writes to path a copy of the source that ends the given number of bytes into its sample data,
// and returns path so that the call can serve directly as a damage function. The source has to
// contain an mdat box.
QString mdatOffsetCut(const QString& source, const QString& path, qint64 bytesIntoSamples)
{
    QFile file(source);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    // An mdat box starts with its size, then the four letters, then the samples, so the data
    // begins 4 bytes after the match. If the letters are found at 1000, the samples start at 1004,
    // and a cut of 4 bytes leaves a file of 1008.
    const qsizetype samples = bytes.indexOf("mdat") + 4;
    MediaFixtures::writeTruncatedCopy(source, path, samples + bytesIntoSamples);
    return path;
}

// A movie to write, the damage done to it and the error the remux must end with. The damage
// function gets the movie's path and a folder for its own files, and returns the path to remux,
// which may be the untouched movie.
struct LossCase {
    const char* name;
    MovieWriter::Options options;
    VideoContainer container;
    std::function<QString(const QString& movie, const QString& dir)> damage; // the file to remux
    MediaError::Code expectedCode;
};

// Fixes the length at 2 seconds, which the cover art test relies on when it checks the duration.
// With indexFirst the index precedes the samples, so a file cut later on still describes samples
// that are no longer there.
MovieWriter::Options movieWith(MovieWriter::Codec codec, MovieWriter::Audio audio, bool indexFirst = false)
{
    MovieWriter::Options options;
    options.codec = codec;
    options.audio = audio;
    options.seconds = 2;
    options.indexFirst = indexFirst;
    return options;
}

TEST(VideoRemuxerTest, FailsRatherThanWriteAMovieThatLostContent)
{
    const auto asItIs = [](const QString& movie, const QString&) { return movie; };
    const LossCase cases[] = {
        {"prores video the mp4 container cannot hold",
         movieWith(MovieWriter::Codec::prores, MovieWriter::Audio::aac), VideoContainer::mpeg4, asItIs,
         MediaError::unsupportedFormat},
        {"lpcm audio the mp4 container cannot hold",
         movieWith(MovieWriter::Codec::h264, MovieWriter::Audio::pcm), VideoContainer::mpeg4, asItIs,
         MediaError::unsupportedFormat},
        {"lpcm audio into m4v", movieWith(MovieWriter::Codec::h264, MovieWriter::Audio::pcm), VideoContainer::m4v,
         asItIs, MediaError::unsupportedFormat},
        {"index first, samples cut at half",
         movieWith(MovieWriter::Codec::h264, MovieWriter::Audio::aac, true), VideoContainer::mpeg4,
         [](const QString& movie, const QString& dir) {
             // The index at the front survives this cut, so the movie still opens and its loss
             // shows only while samples are read. Ending quietly at the last readable sample would
             // give a shortened movie.
             const QString cut = dir + QStringLiteral("/half.mov");
             MediaFixtures::writeTruncatedCopy(movie, cut, QFile(movie).size() / 2);
             return cut;
         },
         MediaError::corrupt},
        {"index first, no sample readable",
         movieWith(MovieWriter::Codec::h264, MovieWriter::Audio::none, true), VideoContainer::quickTime,
         [](const QString& movie, const QString& dir) { return mdatOffsetCut(movie, dir + QStringLiteral("/none.mov"), 4); },
         MediaError::corrupt},
    };
    int index = 0;
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A codec that cannot be written on this machine gives no source movie, so its case is
        // skipped and not failed.
        if (!MovieWriter::isAvailable(c.options.codec))
            continue;
        // A folder of its own for each case, because the destination and the cut copies have fixed
        // names. A file left by one case would otherwise spoil the check that the next one wrote
        // nothing.
        QTemporaryDir dir;
        const QString movie = dir.filePath(QStringLiteral("source%1.mov").arg(index++));
        MediaFixtures::writeMovie(movie, c.options);
        const QString destination = dir.filePath(QStringLiteral("out"));
        try {
            VideoRemuxer::remux(c.damage(movie, dir.path()), destination, c.container);
            ADD_FAILURE() << "the remux succeeded";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.code(), c.expectedCode) << error.description().toStdString();
            // Unsupported and corrupt content are faults of the movie, so no file system error may
            // be attached to them.
            EXPECT_FALSE(error.underlying()) << "no I/O failed";
        }
        EXPECT_FALSE(QFile::exists(destination));
    }
}

TEST(VideoRemuxerTest, CarriesAudioAndCoverArtWhereTheContainerCan)
{
    struct Case {
        const char* name;
        MovieWriter::Audio audio;
        VideoContainer container;
        bool coverArtKept;
    };
    const Case cases[] = {
        {"aac into mp4", MovieWriter::Audio::aac, VideoContainer::mpeg4, true},
        {"aac into m4v", MovieWriter::Audio::aac, VideoContainer::m4v, true},
        // QuickTime files written here have no place for cover art: it is reported.
        {"aac into mov", MovieWriter::Audio::aac, VideoContainer::quickTime, false},
        {"lpcm into mov", MovieWriter::Audio::pcm, VideoContainer::quickTime, false},
    };
    QTemporaryDir dir;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieWriter::Options options = movieWith(MovieWriter::Codec::h264, c.audio);
        options.coverArt = MediaFixtures::uprightPicture({32, 24});
        // The lpcm source is written as QuickTime, the aac ones as mp4. This also decides whether
        // the source has cover art at all, which the expectations below take into account.
        options.container = c.audio == MovieWriter::Audio::pcm ? VideoContainer::quickTime : VideoContainer::mpeg4;
        const QString source = dir.filePath(QStringLiteral("s%1.mp4").arg(index));
        const QString destination = dir.filePath(QStringLiteral("d%1").arg(index++));
        MediaFixtures::writeMovie(source, options);
        const QStringList dropped = VideoRemuxer::remux(source, destination, c.container).droppedStreams;

        const OpenedMovie out(destination);
        bool audio = false;
        bool coverArt = false;
        for (unsigned i = 0; i < out.context()->nb_streams; ++i) {
            const AVStream* stream = out.context()->streams[i];
            audio = audio || stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
            // Cover art is a stream of its own, told from real video by its disposition and not by
            // its codec type.
            coverArt = coverArt || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
        }
        EXPECT_TRUE(audio);
        // Gives three outcomes: aac into mp4 or m4v keeps the art and drops nothing, aac into mov
        // loses it and reports one stream, and lpcm into mov had none to lose, so the list stays
        // empty.
        const bool sourceHadCoverArt = options.container == VideoContainer::mpeg4;
        EXPECT_EQ(coverArt, sourceHadCoverArt && c.coverArtKept);
        EXPECT_EQ(dropped.size(), sourceHadCoverArt && !c.coverArtKept ? 1 : 0);
        EXPECT_NEAR(out.input().durationSeconds(), 2, 0.1);
    }
}

TEST(VideoRemuxerTest, OnlyFileSystemFailuresCarryAPosixError)
{
    // Pairs a libav code with the errno expected underneath, 0 meaning none. EINVAL, ENOMEM and
    // EAGAIN are errno values as well, yet they do not speak of the file system, so they must come
    // without an underlying error.
    const std::pair<int, int> cases[] = {
        {AVERROR(ENOSPC), ENOSPC}, {AVERROR(EIO), EIO}, {AVERROR(EACCES), EACCES},
        {AVERROR(EINVAL), 0}, {AVERROR(ENOMEM), 0}, {AVERROR_INVALIDDATA, 0}, {AVERROR(EAGAIN), 0},
    };
    for (const auto& [averror, posix] : cases) {
        SCOPED_TRACE(averror);
        try {
            raiseAvError(averror, MediaError::remuxFailed, QStringLiteral("writing"), QStringLiteral("/x"));
        } catch (const MediaError& error) {
            EXPECT_EQ(error.code(), MediaError::remuxFailed);
            EXPECT_EQ(error.underlying() != nullptr, posix != 0);
            // The test for 0 comes first, so that cases expecting no underlying error do not
            // follow a null pointer.
            EXPECT_TRUE(posix == 0 || error.underlying()->isPosix(posix));
        }
    }
}

} // namespace
} // namespace lv
