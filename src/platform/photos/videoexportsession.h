#pragma once

#include "platform/async/task.h"
#include "platform/media/videoremuxer.h"
#include "platform/photos/asset.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace lv {

class PhotoLibrary;

// Writes the displayed version of a video (its edited rendition when it has
// one, else the original) into a movie file of another container, by remuxing.
class VideoExportSession {
public:
    enum class Status { waiting, exporting, completed, failed, cancelled };

    // Nothing when the asset has no video to export. Throws LibraryError when the
    // video is in the cloud and network access is not allowed (3164), or the
    // simulated download fails (3169).
    static std::shared_ptr<VideoExportSession> make(std::shared_ptr<const PhotoLibrary> library, const Asset& asset,
                                                    bool networkAccessAllowed);

    // Runs once. Cancelling the awaiting task cancels the export. The destination
    // must not exist; after a failure or cancellation it does not. Throws
    // MediaError, or CancellationError when cancelled.
    Task<void> exportTo(QString destination, VideoContainer fileType);
    // Any thread.
    void cancelExport();
    double progress() const { return m_progress; }
    Status status() const { return m_status; }

private:
    explicit VideoExportSession(QString sourcePath);
    // The blocking remux, made outside the coroutine that awaits it.
    std::function<void()> remuxJob(const QString& destination, VideoContainer fileType);

    QString m_sourcePath;
    std::atomic<double> m_progress {0};
    std::atomic<bool> m_cancelled {false};
    std::atomic<Status> m_status {Status::waiting};
};

} // namespace lv
