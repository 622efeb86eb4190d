#pragma once

#include "pipeline/assetresourcewriter.h"
#include "platform/async/serialqueue.h"
#include "platform/async/taskhandle.h"
#include "platform/core/error.h"
#include "platform/photos/assetresourcetype.h"

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class ConnectedLibraryResources;
class PhotoLibrary;
class ResourceManager;

// Writes resources through the photo library's resource manager, downloading
// cloud resources first.
class ProductionAssetResourceWriter : public AssetResourceWriter {
public:
    struct ResolvedResource {
        // Called exactly once, on any thread; nullptr on success.
        using Completion = std::function<void(std::shared_ptr<const Error> error)>;
        // Stops a write that still runs; its completion then reports the cancellation.
        using Cancel = std::function<void()>;

        AssetResourceType type = AssetResourceType::photo;
        QString originalFilename;
        std::function<Cancel(const QString& destination, Completion completion)> writeData;
    };

    // Finds the library resource a descriptor names. Blocking; any thread.
    class Backend {
    public:
        using Resolver = std::function<ResolvedResource(const QString& assetId, const ResourceDescriptor& resource)>;

        explicit Backend(Resolver resolver);

        // Matches the first resource of the descriptor's type and exact original file name.
        static std::shared_ptr<Backend> library(std::shared_ptr<const PhotoLibrary> library,
                                                std::shared_ptr<ResourceManager> manager);
        // The same over the connection's library, opened on the first write.
        static std::shared_ptr<Backend> connected(std::shared_ptr<const ConnectedLibraryResources> connected);

        const Resolver resolver;
    };

    explicit ProductionAssetResourceWriter(std::shared_ptr<Backend> backend);

    Task<void> writeResource(ResourceDescriptor resource, QString assetId, QString destination) override;
    void prepareResource(const ResourceDescriptor& resource, const QString& assetId) override;

    static constexpr auto kResolvingQueueLabel = "com.lumvale.app.resource-resolve";

private:
    struct Prepared {
        QString assetId;
        ResourceDescriptor resource;
        TaskHandle<ResolvedResource> resolution;
    };

    // The prepared look-up when it is this resource's, else a look-up begun now. Main thread.
    TaskHandle<ResolvedResource> resolution(const ResourceDescriptor& resource, const QString& assetId);

    std::shared_ptr<Backend> m_backend;
    // The catalog look-ups, one after another on a thread of their own rather than a pool task per file.
    std::shared_ptr<SerialQueue> m_resolving;
    std::optional<Prepared> m_prepared;
};

} // namespace lv
