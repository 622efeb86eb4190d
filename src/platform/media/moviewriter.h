#pragma once

#include "platform/media/videoremuxer.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

namespace lv {

// Encodes short test-pattern movies for generated libraries.
class MovieWriter {
public:
    enum class Codec { h264, hevc, prores };
    enum class Audio { none, aac, pcm };

    struct Options {
        Codec codec = Codec::h264;
        VideoContainer container = VideoContainer::quickTime;
        QSize size {160, 120};
        int frameRate = 30;
        double seconds = 1.0;
        int rotationDegrees = 0;   // clockwise, as the display matrix tells players to turn the frames
        bool timecodeTrack = false;
        bool bFrames = false;      // decode order then differs from display order
        bool indexFirst = false;   // the sample index before the samples, as for streaming
        Audio audio = Audio::none; // a quiet tone as long as the video
        QImage coverArt;           // stored as the movie's attached picture (PNG)
        QDateTime creationTime;
    };

    static bool isAvailable(Codec codec);
    // Writes `path`, replacing nothing. Throws MediaError.
    static void write(const QString& path, const Options& options);
};

} // namespace lv
