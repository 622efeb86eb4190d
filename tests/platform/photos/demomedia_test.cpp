/*
 * Generates a 40-asset demo library with the tool and looks into the media files themselves rather
 * than at the catalog's description of them. Photos are read for their EXIF orientation, and
 * movies are opened with FFmpeg for a display matrix and an audio stream. The findings are
 * gathered over the whole library and judged only at the end, so the turned movie and the one with
 * sound may be different files.
 */
#include "support/mediafixtures.h"

#include "platform/media/exifblock.h"
#include "platform/photos/photolibrary.h"

#include <QProcess>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <gtest/gtest.h>

namespace lv {
namespace {

// A generated library must reach the paths that turned stills and movies with
// sound take through the exporter.
TEST(DemoMediaTest, TheDemoLibraryHoldsTurnedStillsAndTurnedMoviesWithSound)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Demo"));
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(LUMVALE_LIBRARY_TOOL), {QStringLiteral("demo"), path, QStringLiteral("--assets"), QStringLiteral("40")});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    const auto library = PhotoLibrary::open(path);
    const FetchResult<Asset> assets = library->fetchAssets();
    QSet<int> orientations;
    bool turnedMovie = false;
    bool movieWithSound = false;
    for (const Asset& asset : assets.objects(0, assets.count())) {
        for (const AssetResource& resource : library->resources(asset)) {
            if (resource.availability != ResourceAvailability::local)
                continue;
            const QString file = library->resourceFilePath(resource);
            if (resource.type == AssetResourceType::photo) {
                // EXIF orientations run from 1 to 8, so 0 marks a photo without one.
                orientations.insert(ExifBlock::orientation(ExifBlock::readFromFile(file)).value_or(0));
            } else if (resource.type == AssetResourceType::video) {
                const test::OpenedMovie movie(file);
                const AVStream* video = movie.context()->streams[movie.input().videoStreamIndex()];
                // The pointer is null when the stream carries no matrix, and a stream with one
                // counts as turned only if its angle differs from 0.
                const auto* matrix = reinterpret_cast<const int32_t*>(
                    av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
                turnedMovie = turnedMovie || (matrix && av_display_rotation_get(matrix) != 0);
                // The search returns a negative error code when there is no audio stream, and an
                // index from 0 up otherwise.
                movieWithSound = movieWithSound
                    || av_find_best_stream(movie.context(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
            }
        }
    }
    EXPECT_TRUE(orientations.contains(1));
    // Orientation 6 is displayed after a quarter turn clockwise; 1 is upright.
    EXPECT_TRUE(orientations.contains(6));
    EXPECT_GE(orientations.size(), 3) << "stills turned more than one way";
    EXPECT_TRUE(turnedMovie);
    EXPECT_TRUE(movieWithSound);
}

} // namespace
} // namespace lv
