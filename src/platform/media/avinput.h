#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

struct AVFormatContext;

namespace lv {

class MediaFile;

// A movie opened with libavformat for reading, with the probing bounded in
// bytes, analysed time and wall-clock time, and blocking reads interruptible
// through `isCancelled`.
class AvInput {
public:
    // Throws MediaError when the file is not a movie we can read. `file` must
    // outlive this object.
    explicit AvInput(const MediaFile& file, std::function<bool()> isCancelled = {});
    ~AvInput();
    AvInput(const AvInput&) = delete;
    AvInput& operator=(const AvInput&) = delete;

    AVFormatContext* context() const { return m_context; }
    const QString& path() const { return m_path; }
    // Duration of the container in seconds; 0 when unknown.
    double durationSeconds() const;
    // Index of the main video stream; throws MediaError noVideoStream when there is none.
    int videoStreamIndex() const;
    bool wasInterrupted() const;

private:
    static int interruptCallback(void* opaque);

    QString m_path;
    std::function<bool()> m_isCancelled;
    std::chrono::steady_clock::time_point m_openDeadline;
    std::atomic<bool> m_opening {true};
    std::atomic<bool> m_interrupted {false};
    AVFormatContext* m_context = nullptr;
};

// A MediaError for an FFmpeg error code; only I/O failures carry the POSIX error.
[[noreturn]] void raiseAvError(int averror, qint64 mediaCode, const QString& what, const QString& path);

} // namespace lv
