#include "pipeline/livevideoexportexecutor.h"

#include "model/mediarenderrequest.h"
#include "pipeline/exporterror.h"
#include "platform/async/detached.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/videoexportsession.h"

namespace lv {

namespace {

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
                                                 AssetResolver resolveAsset)
    : m_library(std::move(library))
    , m_resolveAsset(std::move(resolveAsset))
{
}

LiveVideoExportExecutor::LiveVideoExportExecutor(std::shared_ptr<const PhotoLibrary> library)
    : LiveVideoExportExecutor(library, [library](const QString& assetId) {
        const FetchResult<Asset> fetched = library->fetchAssets(QStringList {assetId});
        if (fetched.count() == 0)
            throw ExportError::assetMissingForVideoRender();
        return fetched.object(0);
    })
{
}

Task<std::shared_ptr<ExportSessionHandle>> LiveVideoExportExecutor::requestSession(QString assetId)
{
    auto work = [library = m_library, resolve = m_resolveAsset, assetId] {
        auto session = VideoExportSession::make(library, resolve(assetId), true);
        if (!session)
            throw ExportError::missingExportSession();
        return std::make_shared<ExportSessionHandle>(std::move(session));
    };
    Task<std::shared_ptr<ExportSessionHandle>> requesting = detached(TaskPriority::utility, std::move(work));
    co_return co_await std::move(requesting);
}

Task<void> LiveVideoExportExecutor::runExport(std::shared_ptr<ExportSessionHandle> handle, QString destination, QString fileType)
{
    if (!handle || !handle->underlying)
        throw ExportError::failedExportSession();
    Task<void> exporting = handle->underlying->exportTo(destination, container(fileType));
    co_await std::move(exporting);
}

void LiveVideoExportExecutor::cancel(const std::shared_ptr<ExportSessionHandle>& handle)
{
    if (handle && handle->underlying)
        handle->underlying->cancelExport();
}

} // namespace lv
