/*
 * Supplies library content and a library service that tests can steer. The helpers date assets
 * from the first of a month and add plain months through a writer. ScriptedLibrary passes calls on
 * to a real manager, but asks a test's function first for asset batches, cached counts and loaded
 * year counts. scriptedBatches builds a stream that such a batches function can return, ending
 * normally or with an error.
 */
#pragma once

#include "photolibrary/photolibraryerror.h"
#include "photolibrary/photolibraryfixture.h"
#include "support/asynctest.h"
#include "support/timezonescope.h"

#include <QDateTime>

#include <functional>

namespace lv::test {

// Local midnight of a day; the fixtures run in UTC.
inline Date dayIn(int year, int month, int day = 1)
{
    // The time is built in UTC whatever the process zone, so it is local midnight only while a
    // test runs in UTC.
    return Date::fromQDateTime(QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC));
}

// Assets without files, one a minute from the first of the month.
inline QStringList addPlainMonth(LibraryWriter& writer, int year, int month, int count)
{
    QList<NewAsset> assets;
    for (int n = 0; n < count; ++n) {
        NewAsset asset;
        // Distinct times give the assets a definite order: a count of 3 yields 00:00, 00:01 and
        // 00:02. A day holds 1440 of them, so a 31-day month has room for 44640 before they run
        // into the next.
        asset.creationDate = dayIn(year, month).addingSeconds(n * 60.0);
        asset.pixelWidth = 8;
        asset.pixelHeight = 6;
        assets.append(asset);
    }
    return writer.addAssets(assets);
}

// Forwards to the real manager except where a test scripts an answer.
class ScriptedLibrary : public PhotoLibraryService {
public:
    // Only a reference is kept, so the manager must outlive this object.
    explicit ScriptedLibrary(PhotoLibraryManager& library)
        : m_library(library)
    {
    }

    // Replace the batches of every query, the cached counts, the years.
    std::function<AssetBatches(const PhotoLibraryQuery&, qint64)> batches;
    // These two answer the cached counts alone; assetCount and adjustedAssetCount still go to the
    // real manager, so code calling those sees the true numbers.
    std::function<Task<qint64>(const PhotoFetchScope&)> total;
    std::function<Task<qint64>(const PhotoFetchScope&)> adjusted;
    // Used by loadYearCounts alone; years and fetchYearCounts are still answered by the manager.
    std::function<Task<QList<PhotoLibraryYearCount>>()> yearCounts;

    bool isAuthorized() const override { return m_library.isAuthorized(); }
    AuthorizationStatus authorizationStatus() const override { return m_library.authorizationStatus(); }
    void refreshAuthorizationStatus() override { m_library.refreshAuthorizationStatus(); }
    Task<bool> requestAuthorization() override { return m_library.requestAuthorization(); }
    std::optional<AssetDescriptor> asset(const QString& id) override { return m_library.asset(id); }
    QList<int> years() override { return m_library.years(); }
    QList<PhotoLibraryYearCount> fetchYearCounts() override { return m_library.fetchYearCounts(); }
    Task<QList<PhotoLibraryYearCount>> loadYearCounts() override
    {
        // An unset function means the real answer. It is checked at each call, so a test may set
        // or clear a script between calls.
        return yearCounts ? yearCounts() : m_library.loadYearCounts();
    }
    Task<QList<PhotoCollectionDescriptor>> loadCollectionTree() override { return m_library.loadCollectionTree(); }
    AssetBatches assetBatches(const PhotoLibraryQuery& query, qint64 batchSize) override
    {
        // Once set, the script receives queries of every scope, so one meant for a single month
        // has to look at the query itself.
        return batches ? batches(query, batchSize) : m_library.assetBatches(query, batchSize);
    }
    Task<qint64> assetCount(const PhotoFetchScope& scope) override { return m_library.assetCount(scope); }
    Task<qint64> adjustedAssetCount(const PhotoFetchScope& scope) override
    {
        return m_library.adjustedAssetCount(scope);
    }
    Task<qint64> cachedAssetCount(const PhotoFetchScope& scope) override
    {
        // The scope is handed to the script, which can answer differently for each month or
        // collection.
        return total ? total(scope) : m_library.cachedAssetCount(scope);
    }
    Task<qint64> cachedAdjustedAssetCount(const PhotoFetchScope& scope) override
    {
        return adjusted ? adjusted(scope) : m_library.cachedAdjustedAssetCount(scope);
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
        // The preview callback is passed by value and moved on, so the manager calls the caller's
        // function directly.
        return m_library.fullImage(id, size, std::move(onPreview));
    }
    QList<ResourceDescriptor> resources(const QString& id) override { return m_library.resources(id); }
    std::optional<AssetDetails> assetDetails(const QString& id) override { return m_library.assetDetails(id); }

private:
    PhotoLibraryManager& m_library;
};

// A stream that delivers these batches, then fails when `failure` is set.
inline PhotoLibraryService::AssetBatches scriptedBatches(const QList<QList<AssetDescriptor>>& batches,
                                                         bool fails = false)
{
    // All batches and the ending are put in before the stream is handed out, so this cannot hold a
    // load halfway; a test needing that must keep a continuation of its own.
    auto [stream, continuation] = PhotoLibraryService::AssetBatches::make();
    for (const QList<AssetDescriptor>& batch : batches)
        continuation.yield(batch);
    // The error follows the batches, so a reader can have taken in assets before the load fails.
    // With no batches the stream just ends or fails.
    if (fails)
        continuation.finish(PhotoLibraryError::assetUnavailable());
    else
        continuation.finish();
    // A structured binding is not moved implicitly on return, so the move has to be written out.
    return std::move(stream);
}

} // namespace lv::test
