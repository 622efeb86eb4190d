#include "pipeline/livevideoexportexecutor.h"

#include "model/mediarenderrequest.h"
#include "pipeline/exporterror.h"
#include "platform/async/detached.h"
#include "platform/core/logger.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/videoexportsession.h"

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("MediaRenderer"));
    return instance;
}

VideoContainer container(const QString& fileType)
{
    if (fileType == QLatin1String(kMediaFileTypeMPEG4))
        return VideoContainer::mpeg4;
    if (fileType == QLatin1String(kMediaFileTypeM4V))
        return VideoContainer::m4v;
    return VideoContainer::quickTime;
}

} // namespace

LiveVideoExportExecutor::LiveVideoExportExecutor(std::shared_ptr<const PhotoLibrary> library,
                                                 std::shared_ptr<const ResourceManager> resources,
                                                 AssetResolver resolveAsset)
    : m_library(std::move(library))
    , m_resources(std::move(resources))
    , m_resolveAsset(std::move(resolveAsset))
{
}

LiveVideoExportExecutor::LiveVideoExportExecutor(std::shared_ptr<const PhotoLibrary> library,
                                                 std::shared_ptr<const ResourceManager> resources)
    : LiveVideoExportExecutor(library, std::move(resources), [library](const QString& assetId) {
        const FetchResult<Asset> fetched = library->fetchAssets(QStringList {assetId});
        if (fetched.count() == 0)
            throw ExportError::assetMissingForVideoRender();
        return fetched.object(0);
    })
{
}

Task<std::shared_ptr<ExportSessionHandle>> LiveVideoExportExecutor::requestSession(QString assetId)
{
    auto resolve = [resolveAsset = m_resolveAsset, assetId] { return resolveAsset(assetId); };
    Task<Asset> resolving = detached(TaskPriority::utility, std::move(resolve));
    const Asset asset = co_await std::move(resolving);
    Task<std::shared_ptr<VideoExportSession>> requesting
        = VideoExportSession::request(m_library, m_resources, asset, true);
    auto session = co_await std::move(requesting);
    if (!session)
        throw ExportError::missingExportSession();
    co_return std::make_shared<ExportSessionHandle>(std::move(session));
}

Task<void> LiveVideoExportExecutor::runExport(std::shared_ptr<ExportSessionHandle> handle, QString destination,
                                              QString fileType)
{
    if (!handle || !handle->underlying)
        throw ExportError::failedExportSession();
    Task<VideoRemuxer::Result> exporting = handle->underlying->exportTo(destination, container(fileType));
    const VideoRemuxer::Result result = co_await std::move(exporting);
    if (!result.droppedStreams.isEmpty())
        logger().notice("runExport dropped streams the container cannot hold: %{public}s",
                        result.droppedStreams.join(QStringLiteral(", ")));
}

void LiveVideoExportExecutor::cancel(const std::shared_ptr<ExportSessionHandle>& handle)
{
    if (handle && handle->underlying)
        handle->underlying->cancelExport();
}

} // namespace lv
