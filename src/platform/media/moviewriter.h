#pragma once

#include "platform/media/videoremuxer.h"

#include <QDateTime>
#include <QSize>
#include <QString>

namespace lv {

// Encodes short test-pattern movies for generated libraries.
class MovieWriter {
public:
    enum class Codec { h264, hevc };

    struct Options {
        Codec codec = Codec::h264;
        VideoContainer container = VideoContainer::quickTime;
        QSize size {160, 120};
        int frameRate = 30;
        double seconds = 1.0;
        int rotationDegrees = 0;   // clockwise, as the display matrix tells players to turn the frames
        bool timecodeTrack = false;
        QDateTime creationTime;
    };

    static bool isAvailable(Codec codec);
    // Writes `path`, replacing nothing. Throws MediaError.
    static void write(const QString& path, const Options& options);
};

} // namespace lv
