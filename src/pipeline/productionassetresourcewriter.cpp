/*
 * Writes one library resource to a file in two stages: a blocking look-up on a serial queue, then
 * an asynchronous write by the resource manager. prepareResource can start the look-up ahead of
 * time, and writeResource takes that result if it is for the same asset and resource, or else
 * begins its own. The write reports through a completion that resumes the waiting task, while a
 * small shared object carries a cancellation to it whichever of the two comes first. The prepared
 * look-up is main-thread state.
 */
#include "pipeline/productionassetresourcewriter.h"

#include "pipeline/exporterror.h"
#include "platform/async/cancellation.h"
#include "platform/async/continuation.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"
#include "pipeline/connectedlibraryresources.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/resourcemanager.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <mutex>

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("ResourceWriter"));
    return instance;
}

// The write's canceller, which may arrive after a cancellation was asked for.
class PendingCancel {
public:
    // Together with request, covers both orders. If the cancellation came first, m_requested is
    // already set and the canceller runs here; if not, it is stored for request to call.
    void install(ProductionAssetResourceWriter::ResolvedResource::Cancel cancel)
    {
        std::unique_lock lock(m_mutex);
        m_cancel = std::move(cancel);
        if (!m_requested)
            return;
        // Unlocked before the call, because a canceller that led back into this object would block
        // on a mutex its own thread holds.
        lock.unlock();
        m_cancel();
    }
    // Before install there is nothing to call yet, so only the flag is kept and install acts on
    // it.
    void request()
    {
        std::unique_lock lock(m_mutex);
        m_requested = true;
        if (!m_cancel)
            return;
        // The copy is made under the lock and called after it is released, so the canceller never
        // runs with the mutex held.
        auto cancel = m_cancel;
        lock.unlock();
        cancel();
    }

private:
    std::mutex m_mutex;
    bool m_requested = false;
    ProductionAssetResourceWriter::ResolvedResource::Cancel m_cancel;
};

// Logs the outcome of a write and resumes the writing task with it.
ProductionAssetResourceWriter::ResolvedResource::Completion completion(Continuation<void> continuation,
                                                                       QElapsedTimer timer, QString targetName)
{
    // The timer is captured by value but keeps its start time, so elapsed() still counts from the
    // moment writeResource started it.
    return [continuation, timer, targetName](std::shared_ptr<const Error> error) {
        const qint64 milliseconds = timer.elapsed();
        if (!error) {
            if (logger().isDebugEnabled())
                logger().debug("writeResource success after %ldms -> %{private,mask.hash}s", milliseconds, targetName);
            continuation.resume();
            return;
        }
        // A cancellation is an expected end, so it is not logged as an error; the waiting task
        // still receives it below.
        if (!dynamic_cast<const CancellationError*>(error.get()))
            logger().error("writeResource failed after %ldms: %{private,mask.hash}s [%{public}s]", milliseconds,
                           error->description(), errorSignature(*error));
        continuation.resumeThrowing(*error);
    };
}

// Separates two failures: the asset is no longer in the library, or it is there but has no such
// resource. Names compare case-sensitively, so a descriptor for "IMG_1.HEIC" does not match
// "IMG_1.heic".
AssetResource matchingResource(const PhotoLibrary& library, const QString& assetId, const ResourceDescriptor& wanted)
{
    const FetchResult<Asset> fetched = library.fetchAssets(QStringList {assetId});
    if (fetched.count() == 0)
        throw ExportError::assetMissingForResourceWrite();
    for (const AssetResource& resource : library.resources(fetched.object(0))) {
        if (resource.type == wanted.type && resource.originalFilename == wanted.originalFilename)
            return resource;
    }
    throw ExportError::matchingResourceMissing();
}

ProductionAssetResourceWriter::ResolvedResource resolvedResource(const PhotoLibrary& library,
                                                                 std::shared_ptr<ResourceManager> manager,
                                                                 const QString& assetId,
                                                                 const ResourceDescriptor& wanted)
{
    using ResolvedResource = ProductionAssetResourceWriter::ResolvedResource;
    const AssetResource resource = matchingResource(library, assetId, wanted);
    ResolvedResource resolved;
    resolved.type = resource.type;
    resolved.originalFilename = resource.originalFilename;
    // Nothing is written yet; this only packs what the write needs. Holding the manager and the
    // matched resource by value lets it start later, on another thread, without a second fetch.
    resolved.writeData = [manager, resource](const QString& destination, ResolvedResource::Completion completion) {
        ResourceRequestOptions options;
        options.networkAccessAllowed = true;
        const ResourceManager::RequestId id
            = manager->writeData(resource, destination, std::move(options), std::move(completion));
        // The request id means something only to the manager that issued it, so the canceller
        // keeps that manager alive too.
        return ResolvedResource::Cancel([manager, id] { manager->cancelDataRequest(id); });
    };
    return resolved;
}

} // namespace

ProductionAssetResourceWriter::Backend::Backend(Resolver resolver)
    : resolver(std::move(resolver))
{
}

std::shared_ptr<ProductionAssetResourceWriter::Backend>
ProductionAssetResourceWriter::Backend::library(std::shared_ptr<const PhotoLibrary> library,
                                                std::shared_ptr<ResourceManager> manager)
{
    return std::make_shared<Backend>([library = std::move(library), manager = std::move(manager)](
                                         const QString& assetId, const ResourceDescriptor& wanted) {
        return resolvedResource(*library, manager, assetId, wanted);
    });
}

std::shared_ptr<ProductionAssetResourceWriter::Backend>
ProductionAssetResourceWriter::Backend::connected(std::shared_ptr<const ConnectedLibraryResources> connected)
{
    return std::make_shared<Backend>(
        [connected = std::move(connected)](const QString& assetId, const ResourceDescriptor& wanted) {
            // Opening happens inside the look-up, and therefore on the resolving queue, so a
            // prepared look-up can be what opens the library.
            const ConnectedLibraryResources::Opened opened = connected->open();
            return resolvedResource(*opened.library, opened.resources, assetId, wanted);
        });
}

ProductionAssetResourceWriter::ProductionAssetResourceWriter(std::shared_ptr<Backend> backend)
    : m_backend(std::move(backend))
    , m_resolving(std::make_shared<SerialQueue>(QString::fromLatin1(kResolvingQueueLabel)))
{
}

void ProductionAssetResourceWriter::prepareResource(const ResourceDescriptor& resource, const QString& assetId)
{
    assertMainThread();
    // Replaces any earlier preparation: only the latest one is remembered.
    m_prepared = Prepared{assetId, resource, {}};
    // The task captures the queue and the backend rather than the writer, so the look-up does not
    // depend on the writer staying alive.
    m_prepared->resolution = spawn([queue = m_resolving, backend = m_backend, resource, assetId] {
        return queue->run([backend, resource, assetId] { return backend->resolver(assetId, resource); });
    });
}

TaskHandle<ProductionAssetResourceWriter::ResolvedResource>
ProductionAssetResourceWriter::resolution(const ResourceDescriptor& resource, const QString& assetId)
{
    assertMainThread();
    // With a look-up prepared for resource A, a write of resource B fails this test, and the
    // prepared slot is overwritten with B. Either way m_prepared is set afterwards, so the next
    // line can dereference it.
    if (!m_prepared || m_prepared->assetId != assetId || m_prepared->resource != resource)
        prepareResource(resource, assetId);
    // Taking the look-up empties the slot, so each one serves a single write; writing the same
    // resource again looks it up anew.
    return std::exchange(m_prepared, std::nullopt)->resolution;
}

Task<void> ProductionAssetResourceWriter::writeResource(ResourceDescriptor resource, QString assetId,
                                                        QString destination)
{
    // Must be reached on the main thread, which resolution asserts.
    const TaskHandle<ResolvedResource> resolving = resolution(resource, assetId);
    Task<ResolvedResource> awaiting = resolving.value();
    const ResolvedResource resolved = co_await std::move(awaiting);

    const QString targetName = QFileInfo(destination).fileName();
    QElapsedTimer timer;
    // Started after the look-up, so the logged durations cover the write alone.
    timer.start();
    if (logger().isDebugEnabled()) {
        logger().debug("writeResource begin type: %ld filename: %{private,mask.hash}s -> %{private,mask.hash}s",
                       int(resolved.type), resolved.originalFilename, targetName);
    }
    // Shared by the start function and the cancellation handler, which may run on different
    // threads and in either order.
    auto pending = std::make_shared<PendingCancel>();
    // The completion may already have run by the time writeData returns its canceller, so
    // installing the canceller must not assume that the write is still going.
    auto start = [writeData = resolved.writeData, destination, timer, targetName, pending](Continuation<void> resume) {
        pending->install(writeData(destination, completion(std::move(resume), timer, targetName)));
    };
    Task<void> writing = withCheckedContinuation<void>(std::move(start),
                                                       QStringLiteral("writeResource(_:forAssetId:to:)"));
    // The handler only asks the write to stop. The task resumes when the completion reports, so it
    // does not return while the write may still be using the destination.
    Task<void> guarded = withCancellationHandler(std::move(writing), [pending] { pending->request(); });
    co_await std::move(guarded);
}

} // namespace lv
