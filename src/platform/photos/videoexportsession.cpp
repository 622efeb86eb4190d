/*
 * Exports a video asset by remuxing its file into a chosen container. A request picks the
 * resource, downloads and opens it in a detached job, and wraps the open file in a session; the
 * export then runs the remuxer in a second detached job. The coroutines only await this blocking
 * work. Cancellation reaches the jobs through atomic flags: a shared one while opening, the
 * session's own while exporting.
 */
#include "platform/photos/videoexportsession.h"

#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/photos/assetresource.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/resourcemanager.h"

#include <algorithm>

namespace lv {

namespace {

// The type order outranks the list order: for a list of video, then fullSizeVideo, the first pass
// already returns the second entry. Among resources of one type the first wins.
std::optional<AssetResource> displayedVideo(const QList<AssetResource>& resources)
{
    for (const AssetResourceType type : {AssetResourceType::fullSizeVideo, AssetResourceType::video}) {
        const auto found = std::find_if(resources.begin(), resources.end(),
                                        [type](const AssetResource& resource) { return resource.type == type; });
        if (found != resources.end())
            return *found;
    }
    return std::nullopt;
}

// The blocking download and open, made outside the coroutine that awaits it.
std::function<std::shared_ptr<const MediaFile>()> openJob(std::shared_ptr<const PhotoLibrary> library,
                                                          std::shared_ptr<const ResourceManager> resources,
                                                          AssetResource resource, bool networkAccessAllowed,
                                                          std::shared_ptr<std::atomic<bool>> cancelled)
{
    // Captures by value, so the job keeps the library, the manager and the flag alive by itself.
    return [library, resources, resource, networkAccessAllowed, cancelled] {
        ResourceRequestOptions options;
        options.networkAccessAllowed = networkAccessAllowed;
        FileDescriptor file = resources->openForReading(resource, options, [cancelled] { return cancelled->load(); });
        return std::make_shared<const MediaFile>(std::move(file), library->resourceFilePath(resource));
    };
}

} // namespace

Task<std::shared_ptr<VideoExportSession>> VideoExportSession::request(std::shared_ptr<const PhotoLibrary> library,
                                                                      std::shared_ptr<const ResourceManager> resources,
                                                                      Asset asset, bool networkAccessAllowed)
{
    // Null means that there is nothing to export; a failed download or open throws instead.
    if (asset.mediaType != AssetMediaType::video)
        co_return nullptr;
    const auto resource = displayedVideo(library->resources(asset));
    if (!resource || resource->availability == ResourceAvailability::unavailable)
        co_return nullptr;
    // Shared between the job, which polls it, and the cancel handler, which sets it.
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Named, not temporaries of the co_await: this compiler destroys such
    // temporaries twice when they own anything.
    Task<std::shared_ptr<const MediaFile>> opening
        = detached(TaskPriority::userInitiated, openJob(library, resources, *resource, networkAccessAllowed, cancelled));
    std::function<void()> cancel = [cancelled] { *cancelled = true; };
    auto source = co_await withCancellationHandler(std::move(opening), std::move(cancel));
    co_return std::shared_ptr<VideoExportSession>(new VideoExportSession(std::move(source)));
}

VideoExportSession::VideoExportSession(std::shared_ptr<const MediaFile> source)
    : m_source(std::move(source))
{
}

std::function<VideoRemuxer::Result()> VideoExportSession::remuxJob(const QString& destination, VideoContainer fileType)
{
    // Holds a plain this, so the session must outlive the job, which reads the source and the
    // cancel flag and writes the progress.
    return [this, destination, fileType] {
        VideoRemuxer::Observer observer;
        observer.isCancelled = [this] { return m_cancelled.load(); };
        observer.progress = [this](double fraction) { m_progress = fraction; };
        return VideoRemuxer::remux(*m_source, destination, fileType, observer);
    };
}

Task<VideoRemuxer::Result> VideoExportSession::exportTo(QString destination, VideoContainer fileType)
{
    // A session runs once: after completion, failure or cancellation the status does not return to
    // waiting. The throw stands outside the try block, so a second call leaves the status of the
    // first untouched.
    if (m_status != Status::waiting)
        throw Error(QString::fromLatin1(kMediaErrorDomain), -1, QStringLiteral("The export session has already run."));
    m_status = Status::exporting;
    try {
        const VideoRemuxer::Result result = co_await withCancellationHandler(
            detached(TaskPriority::userInitiated, remuxJob(destination, fileType)), [this] { cancelExport(); });
        m_status = Status::completed;
        co_return result;
    } catch (...) {
        // The flag decides, not the kind of exception: an error that surfaces after a cancel is
        // reported as a cancellation. A remux that succeeds despite a late cancel still counts as
        // completed.
        m_status = m_cancelled ? Status::cancelled : Status::failed;
        if (m_cancelled)
            throw CancellationError();
        throw;
    }
}

void VideoExportSession::cancelExport()
{
    // Only raises the flag; the status changes when the running export ends. Nothing here lowers
    // it again, so after a cancel made before the export, the remuxer is told so from its first
    // query.
    m_cancelled = true;
}

} // namespace lv
