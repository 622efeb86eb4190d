/*
 * Declares a thumbnail reader that keeps its mutable state in a separately owned block, which its
 * static coroutines and posted closures hold on to instead of the reader itself.
 */
#pragma once

#include "photolibrary/librarythumbnailbackend.h"
#include "photolibrary/thumbnailpreheatregistrations.h"
#include "photolibrary/thumbnailreading.h"

#include <memory>
#include <mutex>

namespace lv {

class DestinationIOExecuting;

// Reads thumbnails through a backend: fetches and rendering on the I/O queue,
// image requests and caching on the main thread in the order they are issued.
// Keeps each asset preheated once, however many grid windows ask for it.
class ProductionThumbnailReader : public ThumbnailReading {
public:
    static constexpr auto kQueueLabel = "com.lumvale.app.thumbnails";

    ProductionThumbnailReader(std::shared_ptr<DestinationIOExecuting> io,
                              std::shared_ptr<LibraryThumbnailBackend> backend);
    ~ProductionThumbnailReader() override;

    Task<QList<ThumbnailAsset>> thumbnailAssets(const QStringList& localIdentifiers) override;
    Task<std::optional<QImage>> image(const ThumbnailAsset& asset, const ThumbnailSpec& spec) override;
    // The task finishes once the update has run on the main loop, and not when it has merely been
    // queued.
    Task<void> updateCaching(const QList<ThumbnailAsset>& start, const QList<ThumbnailAsset>& stop) override;
    Task<QList<ThumbnailAsset>> coverAssets(const PhotoFetchScope& scope, qint64 limit) override;

private:
    // What running work needs after the reader may be gone. Tasks hold it by shared pointer, so
    // the backend and the registrations live until the last task ends.
    struct Shared {
        std::shared_ptr<LibraryThumbnailBackend> backend;
        // Guards registrations only; it is not held during calls to the backend.
        std::mutex registrationsMutex;
        ThumbnailPreheatRegistrations<ThumbnailAsset> registrations;

        void updateCaching(const QList<ThumbnailAsset>& start, const QList<ThumbnailAsset>& stop);
    };

    // These take owned copies because a coroutine keeps reference parameters as references, which
    // could dangle after its first suspension.
    static Task<QList<ThumbnailAsset>> thumbnailAssetsIn(std::shared_ptr<DestinationIOExecuting> io,
                                                         std::shared_ptr<Shared> shared, QStringList ids);
    static Task<std::optional<QImage>> imageIn(std::shared_ptr<DestinationIOExecuting> io,
                                               std::shared_ptr<Shared> shared, ThumbnailAsset asset,
                                               ThumbnailSpec spec);
    static Task<QList<ThumbnailAsset>> coverAssetsIn(std::shared_ptr<DestinationIOExecuting> io,
                                                     std::shared_ptr<Shared> shared, PhotoFetchScope scope,
                                                     qint64 limit);

    // Both pointers are fixed at construction, so they can be copied into tasks without locking.
    const std::shared_ptr<DestinationIOExecuting> m_io;
    const std::shared_ptr<Shared> m_shared;
};

} // namespace lv
