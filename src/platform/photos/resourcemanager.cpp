/*
 * Runs resource reads as jobs on a small thread pool. A job simulates the download of a cloud
 * resource, opens the file through the library and passes the descriptor to a body that copies it
 * to a new file or delivers it in chunks. A mutex-guarded map from id to a shared flag connects
 * callers to their jobs, and cancelling only raises that flag, which the job polls. The blocking
 * open shares the download and open steps but runs on the caller's thread and has no entry in the
 * map.
 */
#include "platform/photos/resourcemanager.h"

#include "platform/photos/filecopier.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"

#include <QHash>
#include <QThreadPool>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace lv {

namespace {

constexpr int kDownloadSteps = 5;

} // namespace

// Owned jointly by the map and the job, so a cancel can still set the flag while the job is
// finishing.
class ResourceManager::Request {
public:
    std::atomic<bool> cancelled = false;
};

class ResourceManager::Private {
public:
    std::shared_ptr<const PhotoLibrary> library;
    QThreadPool pool;
    std::mutex mutex;
    QHash<RequestId, std::shared_ptr<Request>> requests;
    RequestId nextId = 1;
    std::atomic<bool> downloadFails = false;
    std::atomic<double> stepSeconds = 0.02;

    using Body = std::function<void(int sourceFd, const std::function<bool()>& cancelled)>;

    // The entry is inserted before the job is queued, so a request can be cancelled while it waits
    // for a thread. The completion may run before this returns, that is, before the caller has the
    // id.
    RequestId start(const AssetResource& resource, ResourceRequestOptions options, Body body, Completion completion)
    {
        auto request = std::make_shared<Request>();
        RequestId id = 0;
        {
            std::lock_guard lock(mutex);
            id = nextId++;
            requests.insert(id, request);
        }
        // The plain this stays valid because the manager's destructor waits for the pool before
        // Private is destroyed. For the same reason a handler must not destroy the manager: the
        // wait would include its own thread.
        pool.start([this, id, request, resource, options = std::move(options), body = std::move(body),
                    completion = std::move(completion)] {
            std::shared_ptr<const Error> failure;
            try {
                const auto cancelled = [request] { return request->cancelled.load(); };
                // A request cancelled while still queued ends here, before any download or open.
                if (cancelled())
                    throw CancellationError();
                FileDescriptor source = openForReading(resource, options, cancelled);
                body(source.get(), cancelled);
            } catch (const Error& error) {
                // The clone outlives the catch block, so the error can be delivered after the
                // entry is removed.
                failure = error.clone();
            } catch (const std::exception& error) {
                failure = std::make_shared<LibraryError>(LibraryErrorCode::internalError, QString::fromUtf8(error.what()));
            }
            {
                std::lock_guard lock(mutex);
                requests.remove(id);
            }
            // Called without the mutex, so the handler may start or cancel requests without
            // deadlock.
            completion(failure);
        });
        return id;
    }

    FileDescriptor openForReading(const AssetResource& resource, const ResourceRequestOptions& options,
                                  const std::function<bool()>& cancelled) const
    {
        fetchIfNeeded(resource, options, cancelled);
        return library->openResourceFile(resource);
    }

    // The simulated download of a resource that is kept in the cloud.
    void fetchIfNeeded(const AssetResource& resource, const ResourceRequestOptions& options,
                       const std::function<bool()>& cancelled) const
    {
        if (resource.availability == ResourceAvailability::unavailable)
            throw LibraryError(LibraryErrorCode::invalidResource, QStringLiteral("The resource is not available."));
        // Network permission matters only for cloud resources; others go straight to the open.
        if (resource.availability != ResourceAvailability::cloud)
            return;
        if (!options.networkAccessAllowed)
            throw LibraryError(LibraryErrorCode::networkAccessRequired,
                               QStringLiteral("The resource must be downloaded, and network access is not allowed."));
        for (int step = 1; step <= kDownloadSteps; ++step) {
            std::this_thread::sleep_for(std::chrono::duration<double>(stepSeconds.load()));
            // The public blocking call may pass an empty function, and calling that would throw.
            // The check follows the sleep, so a cancel is noticed after at most one step, 20 ms by
            // default.
            if (cancelled && cancelled())
                throw CancellationError();
            // With 5 steps this is step 5 / 2 + 1 = 3, so a failing download has already reported
            // 0.2 and 0.4 when it throws.
            if (step == kDownloadSteps / 2 + 1 && (downloadFails || library->isOffline()))
                throw LibraryError(LibraryErrorCode::networkError, QStringLiteral("Downloading the resource failed."));
            if (options.progressHandler)
                options.progressHandler(double(step) / kDownloadSteps);
        }
    }
};

ResourceManager::ResourceManager(std::shared_ptr<const PhotoLibrary> library)
    : d(std::make_unique<Private>())
{
    d->library = std::move(library);
    d->pool.setMaxThreadCount(4);
}

ResourceManager::~ResourceManager()
{
    {
        std::lock_guard lock(d->mutex);
        for (const auto& request : std::as_const(d->requests))
            request->cancelled = true;
    }
    // Waits after the lock is released, because each job needs the mutex to remove its entry.
    d->pool.waitForDone();
}

ResourceManager::RequestId ResourceManager::writeData(const AssetResource& resource, const QString& toFile,
                                                      ResourceRequestOptions options, Completion completion)
{
    return d->start(resource, std::move(options),
                    [toFile](int sourceFd, const std::function<bool()>& cancelled) {
                        FileCopier::copyIntoNewFile(sourceFd, toFile, cancelled);
                    },
                    std::move(completion));
}

ResourceManager::RequestId ResourceManager::requestData(const AssetResource& resource, ResourceRequestOptions options,
                                                        DataHandler dataHandler, Completion completion)
{
    return d->start(resource, std::move(options),
                    [dataHandler = std::move(dataHandler)](int sourceFd, const std::function<bool()>& cancelled) {
                        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
                        for (;;) {
                            if (cancelled())
                                throw CancellationError();
                            const ssize_t read = ::read(sourceFd, chunk.data(), size_t(chunk.size()));
                            // An interrupted read is retried by way of the cancel check above.
                            if (read < 0 && errno == EINTR)
                                continue;
                            if (read < 0)
                                throw Error::posix(errno, QStringLiteral("Reading a resource failed"));
                            // End of file; an empty resource completes without a single chunk.
                            if (read == 0)
                                return;
                            // Cuts the buffer to the bytes actually read. A handler may keep the
                            // chunk: if a full one still shares the buffer, data() detaches before
                            // the next read overwrites it.
                            dataHandler(chunk.left(read));
                        }
                    },
                    std::move(completion));
}

FileDescriptor ResourceManager::openForReading(const AssetResource& resource, const ResourceRequestOptions& options,
                                              const std::function<bool()>& cancelled) const
{
    return d->openForReading(resource, options, cancelled);
}

void ResourceManager::cancelDataRequest(RequestId id)
{
    std::lock_guard lock(d->mutex);
    // An unknown or finished id yields a null pointer and is ignored.
    if (const auto request = d->requests.value(id))
        request->cancelled = true;
}

void ResourceManager::setSimulatedDownloadFails(bool fails)
{
    d->downloadFails = fails;
}

void ResourceManager::setSimulatedDownloadStepSeconds(double seconds)
{
    d->stepSeconds = seconds;
}

} // namespace lv
