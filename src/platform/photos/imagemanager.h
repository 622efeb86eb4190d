#pragma once

#include "platform/async/detached.h"
#include "platform/core/error.h"
#include "platform/media/imagetarget.h"
#include "platform/photos/asset.h"

#include <QHash>
#include <QImage>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class PhotoLibrary;
class ResourceManager;
class SerialQueue;

// Hands out images of assets at a target size. Decoding runs on the shared
// pool or the manager's own thread, never on the main thread; results arrive on
// the main thread. Called on the main thread.
class ImageManager {
public:
    using RequestId = qint32;
    static constexpr RequestId invalidRequestId = 0;

    enum class DeliveryMode {
        opportunistic,     // a degraded image first, then the final one
        highQualityFormat, // the final image only
        fastFormat,        // one image, as fast as possible (an embedded thumbnail will do)
    };
    // none: the full-size image whatever the target; fast and exact: scaled to the target.
    enum class ResizeMode { none, fast, exact };

    struct RequestOptions {
        DeliveryMode deliveryMode = DeliveryMode::opportunistic;
        ResizeMode resizeMode = ResizeMode::fast;
        // Without it an image kept in the cloud fails with LibraryError 3164.
        bool networkAccessAllowed = false;
        // Of the request's reads and decodes on the shared pool.
        TaskPriority priority = TaskPriority::userInitiated;
        // The image someone is waiting to look at: its open and final decode run on
        // the manager's own thread, unniced and outside the shared pool (so grid
        // decodes never queue before it and the toolkit spreads its scaling over the
        // pool); its degraded image decodes on the pool at the same time.
        bool ownThread = false;
    };

    struct ResultInfo {
        bool isDegraded = false;
        // The request was cancelled: this is its last call, without an image.
        bool isCancelled = false;
        std::shared_ptr<const Error> error;
    };

    using ResultHandler = std::function<void(const QImage& image, const ResultInfo& info)>;

    // Files are opened through `resources` (one of its own when none is given),
    // so cloud images are downloaded first.
    explicit ImageManager(std::shared_ptr<const PhotoLibrary> library,
                          std::shared_ptr<const ResourceManager> resources = nullptr);
    // Pending requests deliver nothing more.
    virtual ~ImageManager();
    ImageManager(const ImageManager&) = delete;
    ImageManager& operator=(const ImageManager&) = delete;

    // An empty target size asks for the full-size image. The handler is called
    // later, never from inside this call.
    RequestId requestImage(const Asset& asset, QSize targetSize, ContentMode contentMode,
                           const RequestOptions& options, ResultHandler handler);
    // The handler gets one last call with isCancelled set, unless the request
    // already delivered its final result; then nothing more.
    void cancelImageRequest(RequestId id);

protected:
    // A ready image for the request, served instead of decoding.
    virtual std::optional<QImage> cachedImage(const Asset& asset, QSize targetSize, ContentMode contentMode,
                                              const RequestOptions& options) const;

private:
    struct Requests;

    std::shared_ptr<SerialQueue> ownThread();

    std::shared_ptr<const PhotoLibrary> m_library;
    std::shared_ptr<const ResourceManager> m_resources;
    std::shared_ptr<Requests> m_requests;
    // Made on the first request that asks for it.
    std::shared_ptr<SerialQueue> m_ownThread;
};

} // namespace lv
