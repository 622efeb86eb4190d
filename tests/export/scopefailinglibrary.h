/*
 * Wraps a PhotoLibraryManager and forwards calls to it, with two switches that a test can set or
 * clear between calls. While `failing` holds a scope, the batches asked for that scope end in an
 * error instead of giving assets. While `status` holds a value, authorizationStatus reports it in
 * place of the manager's. With both empty, the answers are the manager's own.
 */
#pragma once

#include "photolibrary/photolibraryerror.h"
#include "photolibrary/photolibrarymanager.h"

#include <optional>

namespace lv::test {

// The real photo library manager, failing the asset stream of one scope on request,
// or reading as of another access than the library gives.
class ScopeFailingLibrary : public PhotoLibraryService {
public:
    explicit ScopeFailingLibrary(PhotoLibraryManager& library)
        : m_library(library)
    {
    }

    // Does not look at `status`: with an override set, this is still the manager's answer, and the
    // two can differ.
    bool isAuthorized() const override { return m_library.isAuthorized(); }
    AuthorizationStatus authorizationStatus() const override
    {
        return status.value_or(m_library.authorizationStatus());
    }
    // Refreshes the manager only. An override in `status` stays until the test clears it.
    void refreshAuthorizationStatus() override { m_library.refreshAuthorizationStatus(); }
    Task<bool> requestAuthorization() override { return m_library.requestAuthorization(); }
    std::optional<AssetDescriptor> asset(const QString& id) override { return m_library.asset(id); }
    QList<int> years() override { return m_library.years(); }
    QList<PhotoLibraryYearCount> fetchYearCounts() override { return m_library.fetchYearCounts(); }
    Task<QList<PhotoLibraryYearCount>> loadYearCounts() override { return m_library.loadYearCounts(); }
    Task<QList<PhotoCollectionDescriptor>> loadCollectionTree() override { return m_library.loadCollectionTree(); }
    AssetBatches assetBatches(const PhotoLibraryQuery& query, qint64 batchSize) override
    {
        // An empty optional equals no scope, so with `failing` unset each query is forwarded. Only
        // the scope is compared: with an album set, a query for favorites still reaches the
        // library.
        if (failing != query.scope)
            return m_library.assetBatches(query, batchSize);
        auto [stream, continuation] = AssetBatches::make();
        // The stream is finished before it is handed out, so its consumer gets the error without a
        // single batch before it.
        continuation.finish(PhotoLibraryError::assetUnavailable());
        // The move is spelled out because return does not move a name from a structured binding by
        // itself.
        return std::move(stream);
    }
    // The counts take no notice of `failing`, so a scope whose stream fails still reports its real
    // number of assets.
    Task<qint64> assetCount(const PhotoFetchScope& scope) override { return m_library.assetCount(scope); }
    Task<qint64> adjustedAssetCount(const PhotoFetchScope& scope) override
    {
        return m_library.adjustedAssetCount(scope);
    }
    Task<qint64> cachedAssetCount(const PhotoFetchScope& scope) override { return m_library.cachedAssetCount(scope); }
    Task<qint64> cachedAdjustedAssetCount(const PhotoFetchScope& scope) override
    {
        return m_library.cachedAdjustedAssetCount(scope);
    }
    std::shared_ptr<ThumbnailReading> thumbnailReader() const override { return m_library.thumbnailReader(); }
    Task<QList<ThumbnailAsset>> thumbnailAssets(const QStringList& ids) override
    {
        return m_library.thumbnailAssets(ids);
    }
    Task<void> updateThumbnailPreheat(const QList<ThumbnailAsset>& start, const QList<ThumbnailAsset>& stop) override
    {
        return m_library.updateThumbnailPreheat(start, stop);
    }
    Task<QList<AssetDescriptor>> coverAssets(const PhotoFetchScope& scope, qint64 limit) override
    {
        return m_library.coverAssets(scope, limit);
    }
    Task<std::optional<QImage>> thumbnail(const QString& id, ThumbnailDeliveryMode mode, QSizeF size) override
    {
        return m_library.thumbnail(id, mode, size);
    }
    Task<QImage> fullImage(const QString& id, QSizeF size, std::function<void(const QImage&)> onPreview) override
    {
        return m_library.fullImage(id, size, std::move(onPreview));
    }
    QList<ResourceDescriptor> resources(const QString& id) override { return m_library.resources(id); }
    std::optional<AssetDetails> assetDetails(const QString& id) override { return m_library.assetDetails(id); }

    std::optional<PhotoFetchScope> failing;
    std::optional<AuthorizationStatus> status;

private:
    // Not owned: the manager must outlive this wrapper.
    PhotoLibraryManager& m_library;
};

} // namespace lv::test
