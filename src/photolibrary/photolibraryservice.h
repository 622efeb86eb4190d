#pragma once

#include "model/library/assetdescriptor.h"
#include "model/library/assetdetails.h"
#include "model/library/photocollectiondescriptor.h"
#include "model/library/photofetchscope.h"
#include "model/library/photolibraryquery.h"
#include "model/library/photolibraryyearcount.h"
#include "model/library/resourcedescriptor.h"
#include "photolibrary/thumbnailasset.h"
#include "photolibrary/thumbnaildeliverymode.h"
#include "platform/async/asyncstream.h"
#include "platform/async/task.h"
#include "platform/photos/authorizationstatus.h"

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class ThumbnailReading;

// How the rest of the application reads the photo library. Synchronous
// operations are called on the main thread; asynchronous ones fail with
// CancellationError where they say so, and with PhotoLibraryError.
// Implementations copy their arguments at the call, so a task may be awaited later.
class PhotoLibraryService {
public:
    using AssetBatches = AsyncStream<QList<AssetDescriptor>>;

    virtual ~PhotoLibraryService() = default;

    // Access is full or limited.
    virtual bool isAuthorized() const = 0;
    // The status last published.
    virtual AuthorizationStatus authorizationStatus() const = 0;
    virtual void refreshAuthorizationStatus() = 0;
    // Whether access is now full or limited.
    virtual Task<bool> requestAuthorization() = 0;
    // Absent when the library no longer has the asset.
    virtual std::optional<AssetDescriptor> asset(const QString& localIdentifier) = 0;
    // Years that hold assets, newest first.
    virtual QList<int> years() = 0;
    // Newest year first.
    virtual QList<PhotoLibraryYearCount> fetchYearCounts() = 0;
    virtual Task<QList<PhotoLibraryYearCount>> loadYearCounts() = 0;
    // The root nodes of the collection tree.
    virtual Task<QList<PhotoCollectionDescriptor>> loadCollectionTree() = 0;
    // Unbounded; ends normally, or with the failure.
    virtual AssetBatches assetBatches(const PhotoLibraryQuery& query, qint64 batchSize) = 0;
    virtual Task<qint64> assetCount(const PhotoFetchScope& scope) = 0;
    // Assets that carry edits.
    virtual Task<qint64> adjustedAssetCount(const PhotoFetchScope& scope) = 0;
    virtual Task<qint64> cachedAssetCount(const PhotoFetchScope& scope) = 0;
    virtual Task<qint64> cachedAdjustedAssetCount(const PhotoFetchScope& scope) = 0;
    virtual std::shared_ptr<ThumbnailReading> thumbnailReader() const = 0;
    // Each stamped with its current thumbnail content revision; empty when cancelled.
    virtual Task<QList<ThumbnailAsset>> thumbnailAssets(const QStringList& localIdentifiers) = 0;
    virtual Task<void> updateThumbnailPreheat(const QList<ThumbnailAsset>& start,
                                              const QList<ThumbnailAsset>& stop) = 0;
    // At most 4, oldest first.
    virtual Task<QList<AssetDescriptor>> coverAssets(const PhotoFetchScope& scope, qint64 limit) = 0;
    // Absent instead of failing.
    virtual Task<std::optional<QImage>> thumbnail(const QString& assetId, ThumbnailDeliveryMode mode,
                                                  QSizeF size) = 0;
    // onPreview receives each preview delivered before the final image, on the main thread.
    virtual Task<QImage> fullImage(const QString& assetId, QSizeF targetSize,
                                   std::function<void(const QImage&)> onPreview) = 0;
    // Empty when the library does not have the asset.
    virtual QList<ResourceDescriptor> resources(const QString& assetId) = 0;
    // Absent when the library does not have the asset.
    virtual std::optional<AssetDetails> assetDetails(const QString& assetId) = 0;
};

} // namespace lv
