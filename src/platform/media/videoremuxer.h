#pragma once

#include <QString>

#include <functional>

namespace lv {

enum class VideoContainer { mpeg4, m4v, quickTime };

// Rewrites a movie into another container by copying its streams: no
// re-encoding, so it runs at the speed of the disk.
class VideoRemuxer {
public:
    struct Observer {
        std::function<bool()> isCancelled; // polled between packets and inside blocking I/O
        std::function<void(double)> progress; // 0...1, from the worker thread
    };

    // Blocking; call off the main thread. HEVC video is tagged hvc1; streams the
    // container cannot hold (timecode and other data tracks in MPEG-4) are
    // dropped; metadata and rotation are kept. `destination` must not exist;
    // after a failure or cancellation it does not. Throws MediaError or
    // CancellationError.
    static void remux(const QString& source, const QString& destination, VideoContainer container,
                      const Observer& observer = {});
};

} // namespace lv
