#pragma once

#include "pipeline/connectedlibraryresources.h"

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

    struct Library {
        std::shared_ptr<const PhotoLibrary> library;
        std::shared_ptr<const ResourceManager> resources;
    };
    // Blocking, any thread.
    using LibrarySource = std::function<Library()>;

    LiveVideoExportExecutor(LibrarySource source, AssetResolver resolveAsset);
    LiveVideoExportExecutor(std::shared_ptr<const PhotoLibrary> library,
                            std::shared_ptr<const ResourceManager> resources, AssetResolver resolveAsset);
    // Resolves assets in `library`.
    LiveVideoExportExecutor(std::shared_ptr<const PhotoLibrary> library,
                            std::shared_ptr<const ResourceManager> resources);
    // Opens the connection's library on the first session.
    explicit LiveVideoExportExecutor(std::shared_ptr<const ConnectedLibraryResources> connected);

    // Off the main thread, downloading a cloud video first; "Export" 7 when the
    // library has no session for the asset. Cancelling the task stops the download.
    Task<std::shared_ptr<ExportSessionHandle>> requestSession(QString assetId) override;
    // "Export" 8 for a handle without a session. Data tracks the container cannot hold are logged as dropped.
    Task<void> runExport(std::shared_ptr<ExportSessionHandle> handle, QString destination, QString fileType) override;
    void cancel(const std::shared_ptr<ExportSessionHandle>& handle) override;

private:
    static AssetResolver inLibrary(LibrarySource source);

    LibrarySource m_source;
    AssetResolver m_resolveAsset;
};

} // namespace lv
