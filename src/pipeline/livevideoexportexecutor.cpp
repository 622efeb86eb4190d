/*
 * Turns a library asset into an exported movie in two steps that share a session handle:
 * requestSession looks up the asset and obtains the session, then runExport writes it to the
 * destination. The constructors all reduce to two functions, one giving the library and one
 * finding an asset in it, which requestSession calls together on a background task. cancel acts on
 * the same handle, so it can reach an export that runExport is still awaiting.
 */
#include "pipeline/livevideoexportexecutor.h"

#include "model/runs/mediarenderrequest.h"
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

// The comparison is exact, and whatever matches neither type, an empty string included, becomes a
// QuickTime movie rather than an error.
VideoContainer container(const QString& fileType)
{
    if (fileType == QLatin1String(kMediaFileTypeMPEG4))
        return VideoContainer::mpeg4;
    if (fileType == QLatin1String(kMediaFileTypeM4V))
        return VideoContainer::m4v;
    return VideoContainer::quickTime;
}

LiveVideoExportExecutor::LibrarySource fixedSource(std::shared_ptr<const PhotoLibrary> library,
                                                   std::shared_ptr<const ResourceManager> resources)
{
    return [opened = LiveVideoExportExecutor::Library{std::move(library), std::move(resources)}] { return opened; };
}

} // namespace

LiveVideoExportExecutor::LiveVideoExportExecutor(LibrarySource source, AssetResolver resolveAsset)
    : m_source(std::move(source))
    , m_resolveAsset(std::move(resolveAsset))
{
}

LiveVideoExportExecutor::LiveVideoExportExecutor(std::shared_ptr<const PhotoLibrary> library,
                                                 std::shared_ptr<const ResourceManager> resources,
                                                 AssetResolver resolveAsset)
    : LiveVideoExportExecutor(fixedSource(std::move(library), std::move(resources)), std::move(resolveAsset))
{
}

LiveVideoExportExecutor::LiveVideoExportExecutor(std::shared_ptr<const PhotoLibrary> library,
                                                 std::shared_ptr<const ResourceManager> resources)
    : LiveVideoExportExecutor(fixedSource(std::move(library), std::move(resources)), AssetResolver())
{
    // The resolver needs m_source, which is set only once the delegated constructor has run, so an
    // empty one is passed first and replaced here.
    m_resolveAsset = inLibrary(m_source);
}

LiveVideoExportExecutor::LiveVideoExportExecutor(std::shared_ptr<const ConnectedLibraryResources> connected)
    : LiveVideoExportExecutor(
          [connected] {
              // Runs when a session is requested, not at construction, so creating the executor
              // opens nothing.
              ConnectedLibraryResources::Opened opened = connected->open();
              return Library{std::move(opened.library), std::move(opened.resources)};
          },
          AssetResolver())
{
    m_resolveAsset = inLibrary(m_source);
}

LiveVideoExportExecutor::AssetResolver LiveVideoExportExecutor::inLibrary(LibrarySource source)
{
    // Holds its own copy of the source instead of the executor, so the resolver stays valid
    // wherever it is copied.
    return [source = std::move(source)](const QString& assetId) {
        const FetchResult<Asset> fetched = source().library->fetchAssets(QStringList {assetId});
        if (fetched.count() == 0)
            throw ExportError::assetMissingForVideoRender();
        return fetched.object(0);
    };
}

Task<std::shared_ptr<ExportSessionHandle>> LiveVideoExportExecutor::requestSession(QString assetId)
{
    // Copies of the members let the work run on another thread without touching this object. The
    // two calls may happen in either order, so neither may rely on the other.
    auto resolve = [source = m_source, resolveAsset = m_resolveAsset, assetId] {
        return std::pair(source(), resolveAsset(assetId));
    };
    Task<std::pair<Library, Asset>> resolving
        = detached(TaskPriority::utility, std::move(resolve));
    const auto [opened, asset] = co_await std::move(resolving);
    Task<std::shared_ptr<VideoExportSession>> requesting
        = VideoExportSession::request(opened.library, opened.resources, asset, true);
    auto session = co_await std::move(requesting);
    if (!session)
        throw ExportError::missingExportSession();
    co_return std::make_shared<ExportSessionHandle>(std::move(session));
}

Task<void> LiveVideoExportExecutor::runExport(std::shared_ptr<ExportSessionHandle> handle, QString destination,
                                              QString fileType)
{
    // A missing handle and a handle without a session fail alike, before anything is written.
    if (!handle || !handle->underlying)
        throw ExportError::failedExportSession();
    Task<VideoRemuxer::Result> exporting = handle->underlying->exportTo(destination, container(fileType));
    const VideoRemuxer::Result result = co_await std::move(exporting);
    // Dropped streams do not fail the export: the movie counts as written and the loss shows only
    // in the log.
    if (!result.droppedStreams.isEmpty())
        logger().notice("runExport dropped streams the container cannot hold: %{public}s",
                        result.droppedStreams.join(QStringLiteral(", ")));
}

// Does nothing when there is no session to stop.
void LiveVideoExportExecutor::cancel(const std::shared_ptr<ExportSessionHandle>& handle)
{
    if (handle && handle->underlying)
        handle->underlying->cancelExport();
}

} // namespace lv
