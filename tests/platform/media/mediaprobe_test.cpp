/*
 * Writes small pictures and movies with the fixtures and checks the pixel size and the duration
 * that the probe reads back from them. The expected values stand beside the numbers handed to the
 * fixtures, so no sample files are needed.
 */
#include "support/mediafixtures.h"

#include "platform/media/mediaprobe.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

using namespace test;

TEST(MediaProbeTest, ImageSizeIsTheStoredSizeFromTheHeader)
{
    const std::pair<std::function<void(const QString&)>, QSize> cases[] = {
        {[](auto& p) { MediaFixtures::writeJpeg(p, {96, 64}, 1); }, {96, 64}},
        {[](auto& p) { MediaFixtures::writeJpeg(p, {96, 64}, 6); }, {64, 96}},
        {[](auto& p) { MediaFixtures::writeHeic(p, {96, 64}, 1); }, {96, 64}},
        {[](auto& p) { MediaFixtures::uprightPicture({30, 20}).save(p, "PNG"); }, {30, 20}},
    };
    QTemporaryDir dir;
    int index = 0;
    for (const auto& [write, expected] : cases) {
        SCOPED_TRACE(index);
        // The name is a bare number without a suffix, so it gives no hint of the picture's format.
        // The index goes up after use, which keeps trace and file name equal.
        const QString path = dir.filePath(QString::number(index++));
        write(path);
        EXPECT_EQ(MediaProbe::imagePixelSize(path), expected);
    }
}

TEST(MediaProbeTest, VideoDurationComesFromTheContainer)
{
    QTemporaryDir dir;
    for (const double seconds : {0.5, 2.0}) {
        MovieWriter::Options options;
        options.seconds = seconds;
        // One duration per codec: 0.5 s is written as HEVC, 2.0 s as H.264.
        options.codec = seconds < 1 ? MovieWriter::Codec::hevc : MovieWriter::Codec::h264;
        const QString path = dir.filePath(QString::number(seconds));
        MediaFixtures::writeMovie(path, options);
        EXPECT_NEAR(MediaProbe::videoDuration(path), seconds, 0.05);
    }
}

} // namespace
} // namespace lv
