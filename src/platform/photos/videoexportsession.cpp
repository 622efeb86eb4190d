#include "platform/photos/videoexportsession.h"

#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/photos/assetresource.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"

#include <algorithm>

namespace lv {

namespace {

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

} // namespace

std::shared_ptr<VideoExportSession> VideoExportSession::make(std::shared_ptr<const PhotoLibrary> library,
                                                             const Asset& asset, bool networkAccessAllowed)
{
    if (asset.mediaType != AssetMediaType::video)
        return nullptr;
    const auto resource = displayedVideo(library->resources(asset));
    if (!resource || resource->availability == ResourceAvailability::unavailable)
        return nullptr;
    if (resource->availability == ResourceAvailability::cloud && !networkAccessAllowed)
        throw LibraryError(LibraryErrorCode::networkAccessRequired,
                           QStringLiteral("Network access is required to download the video."));
    if (resource->availability == ResourceAvailability::cloud && library->isOffline())
        throw LibraryError(LibraryErrorCode::networkError, QStringLiteral("The video could not be downloaded."));
    return std::shared_ptr<VideoExportSession>(new VideoExportSession(library->resourceFilePath(*resource)));
}

VideoExportSession::VideoExportSession(QString sourcePath)
    : m_sourcePath(std::move(sourcePath))
{
}

std::function<void()> VideoExportSession::remuxJob(const QString& destination, VideoContainer fileType)
{
    return [this, destination, fileType] {
        VideoRemuxer::Observer observer;
        observer.isCancelled = [this] { return m_cancelled.load(); };
        observer.progress = [this](double fraction) { m_progress = fraction; };
        VideoRemuxer::remux(m_sourcePath, destination, fileType, observer);
    };
}

Task<void> VideoExportSession::exportTo(QString destination, VideoContainer fileType)
{
    if (m_status != Status::waiting)
        throw Error(QString::fromLatin1(kMediaErrorDomain), -1, QStringLiteral("The export session has already run."));
    m_status = Status::exporting;
    try {
        co_await withCancellationHandler(detached(TaskPriority::userInitiated, remuxJob(destination, fileType)),
                                         [this] { cancelExport(); });
    } catch (...) {
        m_status = m_cancelled ? Status::cancelled : Status::failed;
        if (m_cancelled)
            throw CancellationError();
        throw;
    }
    m_status = Status::completed;
}

void VideoExportSession::cancelExport()
{
    m_cancelled = true;
}

} // namespace lv
