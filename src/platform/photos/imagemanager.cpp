#include "platform/photos/imagemanager.h"

#include "platform/async/detached.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/core/error.h"
#include "platform/media/imagedecoder.h"
#include "platform/media/mediafile.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/resourcemanager.h"

#include <algorithm>
#include <atomic>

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

ImageTarget degradedTarget(const ImageTarget& final)
{
    const QSize bound(kDegradedSide, kDegradedSide);
    const QSize size = final.size.isEmpty() ? bound : final.size.boundedTo(bound);
    return {size, final.contentMode, true};
}

struct PendingRequest {
    ImageManager::ResultHandler handler;
    bool finished = false;
    // Read by the download on the pool.
    std::atomic<bool> cancelled = false;
    Decoded decoded;
};

void finish(PendingRequest& request)
{
    request.finished = true;
    request.cancelled = true;
}

// One request's work on the pool: the file is opened (downloaded) once and
// decoded once or twice from there.
struct Job {
    std::shared_ptr<const PhotoLibrary> library;
    std::shared_ptr<const ResourceManager> resources;
    Asset asset;
    ImageTarget target;
    bool networkAccessAllowed = false;
    bool degradedWanted = false;
    std::shared_ptr<PendingRequest> request;
    std::optional<MediaFile> file;

    // Blocking. Also settles whether a degraded image is worth decoding first.
    Decoded open()
    {
        try {
            // Cancelled while the job waited for a thread: no catalog read, no file.
            if (request->cancelled)
                throw CancellationError();
            const auto resource = displayedResource(library->resources(asset), asset.mediaType);
            if (!resource)
                throw LibraryError(LibraryErrorCode::invalidResource, QStringLiteral("The asset has no image to show."));
            ResourceRequestOptions options;
            options.networkAccessAllowed = networkAccessAllowed;
            const auto stop = [request = request] { return request->cancelled.load(); };
            file.emplace(resources->openForReading(*resource, options, stop), library->resourceFilePath(*resource));
            degradedWanted = degradedWanted && ImageDecoder::hasCheapPreview(*file);
            return {};
        } catch (const Error& error) {
            return {QImage(), error.clone()};
        }
    }

    Decoded decode(const ImageTarget& wanted) const
    {
        try {
            return {ImageDecoder::decode(*file, wanted), nullptr};
        } catch (const Error& error) {
            return {QImage(), error.clone()};
        }
    }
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

ImageManager::ImageManager(std::shared_ptr<const PhotoLibrary> library,
                           std::shared_ptr<const ResourceManager> resources)
    : m_library(std::move(library))
    , m_resources(resources ? std::move(resources) : std::make_shared<ResourceManager>(m_library))
    , m_requests(std::make_shared<Requests>())
{
}

// Handlers often capture their owner, which may go with the manager: nothing is
// delivered after it is gone.
ImageManager::~ImageManager()
{
    for (const auto& request : std::as_const(m_requests->pending))
        finish(*request);
}

ImageManager::RequestId ImageManager::requestImage(const Asset& asset, QSize targetSize, ContentMode contentMode,
                                                   const RequestOptions& options, ResultHandler handler)
{
    assertMainThread();
    const RequestId id = m_requests->lastId = std::max(m_requests->lastId + 1, RequestId(1));
    auto request = std::make_shared<PendingRequest>();
    request->handler = std::move(handler);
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
            finish(*request);
            forget();
            request->handler(image, {});
        });
        return id;
    }
    const QSize size = options.resizeMode == ResizeMode::none ? QSize() : targetSize;
    auto job = std::make_shared<Job>(Job {m_library, m_resources, asset,
                                          {size, contentMode, options.deliveryMode == DeliveryMode::fastFormat},
                                          options.networkAccessAllowed,
                                          options.deliveryMode == DeliveryMode::opportunistic, request, {}});
    // The blocking closures are made out here: this compiler mishandles lambdas
    // that capture a coroutine lambda's captures.
    auto open = [job] { return job->open(); };
    auto decodeDegraded = [job] { return job->decode(degradedTarget(job->target)); };
    auto decodeFinal = [job] { return job->decode(job->target); };
    spawn([job, open, decodeDegraded, decodeFinal, request, forget, priority = options.priority]() -> Task<void> {
        request->decoded = co_await detached(priority, open);
        const bool opened = !request->decoded.error;
        if (opened && job->degradedWanted && !request->finished) {
            request->decoded = co_await detached(priority, decodeDegraded);
            if (!request->finished && !request->decoded.image.isNull())
                deliver(*request, true);
        }
        if (opened && !request->finished)
            request->decoded = co_await detached(priority, decodeFinal);
        if (request->finished)
            co_return;
        finish(*request);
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
    finish(*request);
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
