#pragma once

#include "platform/async/task.h"
#include "platform/media/mediafile.h"
#include "platform/media/videoremuxer.h"
#include "platform/photos/asset.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace lv {

class PhotoLibrary;
class ResourceManager;

// Writes the displayed version of a video (its edited rendition when it has
// one, else the original) into a movie file of another container, by remuxing.
class VideoExportSession {
public:
    enum class Status { waiting, exporting, completed, failed, cancelled };

    // Finds the displayed video and opens it through `resources`, downloading
    // it first when it is kept in the cloud. Nothing when the asset has no video
    // to export. Throws LibraryError: 3164 when the video is in the cloud and
    // network access is not allowed, 3169 when the download fails, 3302 when
    // the file cannot be opened (with the POSIX error underneath); or
    // CancellationError when the awaiting task is cancelled.
    static Task<std::shared_ptr<VideoExportSession>> request(std::shared_ptr<const PhotoLibrary> library,
                                                             std::shared_ptr<const ResourceManager> resources,
                                                             Asset asset, bool networkAccessAllowed);

    // Runs once. Cancelling the awaiting task cancels the export. The destination
    // must not exist; after a failure or cancellation it does not. Throws
    // MediaError, or CancellationError when cancelled.
    Task<VideoRemuxer::Result> exportTo(QString destination, VideoContainer fileType);
    // Any thread.
    void cancelExport();
    double progress() const { return m_progress; }
    Status status() const { return m_status; }

private:
    explicit VideoExportSession(std::shared_ptr<const MediaFile> source);
    // The blocking remux, made outside the coroutine that awaits it.
    std::function<VideoRemuxer::Result()> remuxJob(const QString& destination, VideoContainer fileType);

    std::shared_ptr<const MediaFile> m_source;
    std::atomic<double> m_progress {0};
    std::atomic<bool> m_cancelled {false};
    std::atomic<Status> m_status {Status::waiting};
};

} // namespace lv
