#pragma once

#include "pipeline/videoexportexecutor.h"
#include "platform/photos/asset.h"

#include <functional>
#include <memory>

namespace lv {

class PhotoLibrary;

// Video export sessions of the photo library: the current version of a video
// remuxed into the wanted container, downloaded first when kept in the cloud.
class LiveVideoExportExecutor : public VideoExportExecutor {
public:
    // Blocking, any thread; throws "Export" 6 for an id the library does not have.
    using AssetResolver = std::function<Asset(const QString& assetId)>;

    LiveVideoExportExecutor(std::shared_ptr<const PhotoLibrary> library, AssetResolver resolveAsset);
    // Resolves assets in `library`.
    explicit LiveVideoExportExecutor(std::shared_ptr<const PhotoLibrary> library);

    // Off the main thread; "Export" 7 when the library has no session for the asset.
    Task<std::shared_ptr<ExportSessionHandle>> requestSession(QString assetId) override;
    // "Export" 8 for a handle without a session.
    Task<void> runExport(std::shared_ptr<ExportSessionHandle> handle, QString destination, QString fileType) override;
    void cancel(const std::shared_ptr<ExportSessionHandle>& handle) override;

private:
    std::shared_ptr<const PhotoLibrary> m_library;
    AssetResolver m_resolveAsset;
};

} // namespace lv
