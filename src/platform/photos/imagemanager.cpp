#include "platform/photos/imagemanager.h"

#include "platform/async/detached.h"
#include "platform/async/mainthread.h"
#include "platform/async/serialqueue.h"
#include "platform/async/spawn.h"
#include "platform/async/taskhandle.h"
#include "platform/core/error.h"
#include "platform/media/imagedecoder.h"
#include "platform/media/mediafile.h"
#include "platform/photos/decodegate.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/resourcemanager.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace lv {

namespace {

// In one of the two formats the raster engine scales and blits fast, converted
// here on the decoding thread rather than on the main thread at every paint.
QImage paintable(const QImage& image)
{
    const QImage::Format format = image.format();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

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
    // What the final decode holds at full size.
    qint64 decodedPixels = 0;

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
            decodedPixels = ImageDecoder::decodedPixels(*file, target);
            return {};
        } catch (const Error& error) {
            return {QImage(), error.clone()};
        }
    }

    Decoded decode(const ImageTarget& wanted) const
    {
        try {
            return {paintable(ImageDecoder::decode(*file, wanted)), nullptr};
        } catch (const Error& error) {
            return {QImage(), error.clone()};
        }
    }
};

void deliver(PendingRequest& request, const Decoded& decoded, bool degraded)
{
    ImageManager::ResultInfo info;
    info.isDegraded = degraded;
    info.error = decoded.error;
    request.handler(decoded.image, info);
}

// Where a request's blocking steps run: its own thread when it asks for one, else the shared pool.
struct Runner {
    std::shared_ptr<SerialQueue> ownThread;
    TaskPriority priority;

    Task<Decoded> run(std::function<Decoded()> step) const
    {
        if (ownThread)
            return ownThread->run(std::move(step));
        return detached(priority, std::move(step));
    }
};

// The degraded image of a request whose final one decodes at the same time.
Task<void> decodeBeside(std::shared_ptr<PendingRequest> request, TaskPriority priority, std::function<Decoded()> decode)
{
    const Decoded degraded = co_await detached(priority, std::move(decode));
    if (!request->finished && !degraded.image.isNull())
        deliver(*request, degraded, true);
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
    std::function<Decoded()> open = [job] { return job->open(); };
    std::function<Decoded()> decodeDegraded = [job] { return job->decode(degradedTarget(job->target)); };
    std::function<Decoded()> decodeFinal = [job] { return job->decode(job->target); };
    const Runner runner{options.ownThread ? ownThread() : nullptr, options.priority};
    auto startDegradedBeside = [request, decodeDegraded, priority = options.priority] {
        return decodeBeside(request, priority, decodeDegraded);
    };
    spawn([job, open, decodeDegraded, decodeFinal, startDegradedBeside, request, forget, runner]() -> Task<void> {
        request->decoded = co_await runner.run(open);
        const bool opened = !request->decoded.error;
        std::optional<TaskHandle<void>> beside;
        if (opened && job->degradedWanted && !request->finished) {
            if (runner.ownThread) {
                beside = spawn(startDegradedBeside);
            } else {
                request->decoded = co_await runner.run(decodeDegraded);
                if (!request->finished && !request->decoded.image.isNull())
                    deliver(*request, request->decoded, true);
            }
        }
        if (opened && !request->finished) {
            // A request on its own thread is the one someone waits to look at: it
            // decodes alone there and never queues behind the pool's decodes.
            DecodeGate::Pass pass;
            if (!runner.ownThread) {
                auto entering = DecodeGate::shared().enter(job->decodedPixels);
                pass = co_await std::move(entering);
            }
            if (!request->finished)
                request->decoded = co_await runner.run(decodeFinal);
        }
        // The degraded image decoded beside the final one still comes first.
        if (beside)
            co_await beside->value();
        if (request->finished)
            co_return;
        finish(*request);
        forget();
        deliver(*request, request->decoded, false);
    });
    return id;
}

std::shared_ptr<SerialQueue> ImageManager::ownThread()
{
    if (!m_ownThread)
        m_ownThread = std::make_shared<SerialQueue>(QStringLiteral("image-requests"), QualityOfService::userInitiated);
    return m_ownThread;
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

std::optional<QImage> ImageManager::cachedImage(const Asset&, QSize, ContentMode, const RequestOptions&)
{
    return std::nullopt;
}

} // namespace lv
