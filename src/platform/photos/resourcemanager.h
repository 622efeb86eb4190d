#pragma once

#include "platform/core/error.h"
#include "platform/fs/filedescriptor.h"
#include "platform/photos/assetresource.h"
#include "platform/photos/resourcerequestoptions.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace lv {

class PhotoLibrary;

// Hands out the bytes of resources, downloading cloud resources first (simulated).
// Requests run on worker threads; their handlers are called there.
class ResourceManager {
public:
    using RequestId = qint64;
    // nullptr on success.
    using Completion = std::function<void(std::shared_ptr<const Error> error)>;
    using DataHandler = std::function<void(const QByteArray& chunk)>;

    explicit ResourceManager(std::shared_ptr<const PhotoLibrary> library);
    // Cancels what still runs and waits for it.
    ~ResourceManager();

    // Copies the resource into `toFile`, which must not exist yet. A file system
    // failure completes with the POSIX error; a failed request removes the file it made.
    RequestId writeData(const AssetResource& resource, const QString& toFile, ResourceRequestOptions options,
                        Completion completion);
    RequestId requestData(const AssetResource& resource, ResourceRequestOptions options, DataHandler dataHandler,
                          Completion completion);
    // The request completes with a CancellationError unless it already finished.
    void cancelDataRequest(RequestId id);

    // Blocking, any thread: the resource's file open for reading, after the
    // simulated download of a cloud resource, for readers of the content
    // (decoders, exports). `cancelled` is asked during the download. Throws
    // LibraryError (3164, 3169, 3302 with the POSIX error underneath) or CancellationError.
    FileDescriptor openForReading(const AssetResource& resource, const ResourceRequestOptions& options,
                                  const std::function<bool()>& cancelled = {}) const;

    // Test switches of the simulated download.
    void setSimulatedDownloadFails(bool fails);
    void setSimulatedDownloadStepSeconds(double seconds);

private:
    class Request;
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace lv
