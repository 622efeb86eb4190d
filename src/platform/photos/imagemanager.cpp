#include "platform/photos/imagemanager.h"

#include "platform/async/detached.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/media/imagedecoder.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"

#include <algorithm>

namespace lv {

namespace {

// Longest side of the quick first image of an opportunistic request.
constexpr int kDegradedSide = 256;

struct Decoded {
    QImage image;
    std::shared_ptr<const Error> error;
};

std::optional<AssetResource> displayedResource(const QList<AssetResource>& resources, AssetMediaType mediaType)
{
    const bool video = mediaType == AssetMediaType::video;
    const AssetResourceType preferred[] = {
        video ? AssetResourceType::fullSizeVideo : AssetResourceType::fullSizePhoto,
        video ? AssetResourceType::video : AssetResourceType::photo,
    };
    for (const AssetResourceType type : preferred) {
        const auto found = std::find_if(resources.begin(), resources.end(),
                                        [type](const AssetResource& resource) { return resource.type == type; });
        if (found != resources.end())
            return *found;
    }
    return std::nullopt;
}

// Blocking: runs on the pool.
Decoded decode(const std::shared_ptr<const PhotoLibrary>& library, const Asset& asset, const ImageTarget& target,
               bool networkAccessAllowed)
{
    try {
        const auto resource = displayedResource(library->resources(asset), asset.mediaType);
        if (!resource || resource->availability == ResourceAvailability::unavailable)
            throw LibraryError(LibraryErrorCode::invalidResource, QStringLiteral("The asset has no image to show."));
        if (resource->availability == ResourceAvailability::cloud && !networkAccessAllowed)
            throw LibraryError(LibraryErrorCode::networkAccessRequired,
                               QStringLiteral("Network access is required to download the image."));
        if (resource->availability == ResourceAvailability::cloud && library->isOffline())
            throw LibraryError(LibraryErrorCode::networkError, QStringLiteral("The image could not be downloaded."));
        return {ImageDecoder::decode(library->resourceFilePath(*resource), target), nullptr};
    } catch (const Error& error) {
        return {QImage(), error.clone()};
    }
}

ImageTarget degradedTarget(const ImageTarget& final)
{
    const QSize bound(kDegradedSide, kDegradedSide);
    const QSize size = final.size.isEmpty() ? bound : final.size.boundedTo(bound);
    return {size, final.contentMode, true};
}

struct PendingRequest {
    ImageManager::ResultHandler handler;
    bool finished = false;
    Decoded decoded;
};

struct Job {
    std::shared_ptr<const PhotoLibrary> library;
    Asset asset;
    ImageTarget target;
    bool networkAccessAllowed = false;
    bool degradedFirst = false;
};

void deliver(PendingRequest& request, bool degraded)
{
    ImageManager::ResultInfo info;
    info.isDegraded = degraded;
    info.error = request.decoded.error;
    request.handler(request.decoded.image, info);
}

} // namespace

struct ImageManager::Requests {
    QHash<RequestId, std::shared_ptr<PendingRequest>> pending;
    RequestId lastId = invalidRequestId;
};

ImageManager::ImageManager(std::shared_ptr<const PhotoLibrary> library)
    : m_library(std::move(library))
    , m_requests(std::make_shared<Requests>())
{
}

// Handlers often capture their owner, which may go with the manager: nothing is
// delivered after it is gone.
ImageManager::~ImageManager()
{
    for (const auto& request : std::as_const(m_requests->pending))
        request->finished = true;
}

ImageManager::RequestId ImageManager::requestImage(const Asset& asset, QSize targetSize, ContentMode contentMode,
                                                   const RequestOptions& options, ResultHandler handler)
{
    assertMainThread();
    const RequestId id = m_requests->lastId = std::max(m_requests->lastId + 1, RequestId(1));
    auto request = std::make_shared<PendingRequest>(PendingRequest {std::move(handler)});
    m_requests->pending.insert(id, request);
    const std::weak_ptr<Requests> requests = m_requests;
    auto forget = [requests, id] {
        if (const auto alive = requests.lock())
            alive->pending.remove(id);
    };
    if (const auto cached = cachedImage(asset, targetSize, contentMode, options)) {
        postToMainThread([request, image = *cached, forget] {
            if (request->finished)
                return;
            request->finished = true;
            forget();
            request->handler(image, {});
        });
        return id;
    }
    const QSize size = options.resizeMode == ResizeMode::none ? QSize() : targetSize;
    auto job = std::make_shared<const Job>(Job {m_library, asset,
                                                {size, contentMode, options.deliveryMode == DeliveryMode::fastFormat},
                                                options.networkAccessAllowed,
                                                options.deliveryMode == DeliveryMode::opportunistic});
    // The blocking closures are made out here: this compiler mishandles lambdas
    // that capture a coroutine lambda's captures.
    auto decodeDegraded = [job] {
        return decode(job->library, job->asset, degradedTarget(job->target), job->networkAccessAllowed);
    };
    auto decodeFinal = [job] { return decode(job->library, job->asset, job->target, job->networkAccessAllowed); };
    spawn([degradedFirst = job->degradedFirst, decodeDegraded, decodeFinal, request, forget]() -> Task<void> {
        if (degradedFirst)
            request->decoded = co_await detached(TaskPriority::userInitiated, decodeDegraded);
        if (request->finished)
            co_return;
        if (degradedFirst && !request->decoded.image.isNull())
            deliver(*request, true);
        if (request->finished)
            co_return;
        request->decoded = co_await detached(TaskPriority::userInitiated, decodeFinal);
        if (request->finished)
            co_return;
        request->finished = true;
        forget();
        deliver(*request, false);
    });
    return id;
}

void ImageManager::cancelImageRequest(RequestId id)
{
    assertMainThread();
    const auto request = m_requests->pending.take(id);
    if (!request || request->finished)
        return;
    request->finished = true;
    postToMainThread([request] {
        ResultInfo info;
        info.isCancelled = true;
        request->handler(QImage(), info);
    });
}

std::optional<QImage> ImageManager::cachedImage(const Asset&, QSize, ContentMode, const RequestOptions&) const
{
    return std::nullopt;
}

} // namespace lv
