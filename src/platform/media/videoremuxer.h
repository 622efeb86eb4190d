#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace lv {

class MediaFile;

enum class VideoContainer { mpeg4, m4v, quickTime };

// Rewrites a movie into another container by copying its streams: no
// re-encoding, so it runs at the speed of the disk.
class VideoRemuxer {
public:
    struct Observer {
        std::function<bool()> isCancelled; // polled between packets and inside blocking I/O
        std::function<void(double)> progress; // 0...1, never decreasing, from the worker thread
    };

    struct Result {
        // Streams left out because the container cannot hold them: only data
        // tracks (timecode and the like), subtitles, and cover art in QuickTime
        // files, each as "kind index (codec)".
        QStringList droppedStreams;
    };

    // Blocking; call off the main thread. HEVC video is tagged hvc1; metadata,
    // cover art and rotation are kept. Fails rather than lose content: with
    // unsupportedFormat when the container cannot hold the video or an audio
    // stream, with corrupt when no video can be read or fewer samples than the
    // index declares. `destination` must not exist; after a failure or
    // cancellation it does not. Throws MediaError or CancellationError.
    static Result remux(const MediaFile& source, const QString& destination, VideoContainer container,
                        const Observer& observer = {});
    static Result remux(const QString& source, const QString& destination, VideoContainer container,
                        const Observer& observer = {});
};

} // namespace lv
