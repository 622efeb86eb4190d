#pragma once

#include "pipeline/videoexportexecutor.h"
#include "platform/photos/asset.h"

#include <functional>
#include <memory>

namespace lv {

class PhotoLibrary;
class ResourceManager;

// Video export sessions of the photo library: the current version of a video
// remuxed into the wanted container, downloaded first when kept in the cloud.
class LiveVideoExportExecutor : public VideoExportExecutor {
public:
    // Blocking, any thread; throws "Export" 6 for an id the library does not have.
    using AssetResolver = std::function<Asset(const QString& assetId)>;

    LiveVideoExportExecutor(std::shared_ptr<const PhotoLibrary> library,
                            std::shared_ptr<const ResourceManager> resources, AssetResolver resolveAsset);
    // Resolves assets in `library`.
    LiveVideoExportExecutor(std::shared_ptr<const PhotoLibrary> library,
                            std::shared_ptr<const ResourceManager> resources);

    // Off the main thread, downloading a cloud video first; "Export" 7 when the
    // library has no session for the asset. Cancelling the task stops the download.
    Task<std::shared_ptr<ExportSessionHandle>> requestSession(QString assetId) override;
    // "Export" 8 for a handle without a session. Data tracks the container cannot hold are logged as dropped.
    Task<void> runExport(std::shared_ptr<ExportSessionHandle> handle, QString destination, QString fileType) override;
    void cancel(const std::shared_ptr<ExportSessionHandle>& handle) override;

private:
    std::shared_ptr<const PhotoLibrary> m_library;
    std::shared_ptr<const ResourceManager> m_resources;
    AssetResolver m_resolveAsset;
};

} // namespace lv
