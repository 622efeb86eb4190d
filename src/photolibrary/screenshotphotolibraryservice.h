#pragma once

#include "photolibrary/photolibraryservice.h"
#include "photolibrary/thumbnailreading.h"

#include <QDate>
#include <QHash>
#include <QObject>

#include <functional>
#include <optional>

namespace lv {

// A fixed, made-up library for screenshots: five top-level collections with one
// folder, 120 photos on the timeline over the last 18 months, twelve favourites and
// drawn thumbnails (or images from ":/screenshots/"). Touches no real library.
// Main thread only. Its thumbnail reader answers from the same data.
class ScreenshotPhotoLibraryService : public QObject, public PhotoLibraryService {
    Q_OBJECT

public:
    using Now = std::function<Date()>;
    using StringHash = std::function<qint64(const QString&)>;

    // Defaults: the current date, and a string hash stable within one process.
    explicit ScreenshotPhotoLibraryService(Now now = {}, StringHash hash = {}, QObject* parent = nullptr);
    ~ScreenshotPhotoLibraryService() override;

    bool isAuthorized() const override;
    AuthorizationStatus authorizationStatus() const override;
    void refreshAuthorizationStatus() override;
    Task<bool> requestAuthorization() override;
    std::optional<AssetDescriptor> asset(const QString& localIdentifier) override;
    QList<int> years() override;
    QList<PhotoLibraryYearCount> fetchYearCounts() override;
    Task<QList<PhotoLibraryYearCount>> loadYearCounts() override;
    Task<QList<PhotoCollectionDescriptor>> loadCollectionTree() override;
    AssetBatches assetBatches(const PhotoLibraryQuery& query, qint64 batchSize) override;
    Task<qint64> assetCount(const PhotoFetchScope& scope) override;
    Task<qint64> adjustedAssetCount(const PhotoFetchScope& scope) override;
    Task<qint64> cachedAssetCount(const PhotoFetchScope& scope) override;
    Task<qint64> cachedAdjustedAssetCount(const PhotoFetchScope& scope) override;
    std::shared_ptr<ThumbnailReading> thumbnailReader() const override;
    Task<QList<ThumbnailAsset>> thumbnailAssets(const QStringList& localIdentifiers) override;
    Task<void> updateThumbnailPreheat(const QList<ThumbnailAsset>& start, const QList<ThumbnailAsset>& stop) override;
    Task<QList<AssetDescriptor>> coverAssets(const PhotoFetchScope& scope, qint64 limit) override;
    Task<std::optional<QImage>> thumbnail(const QString& assetId, ThumbnailDeliveryMode mode, QSizeF size) override;
    Task<QImage> fullImage(const QString& assetId, QSizeF targetSize,
                           std::function<void(const QImage&)> onPreview) override;
    QList<ResourceDescriptor> resources(const QString& assetId) override;
    std::optional<AssetDetails> assetDetails(const QString& assetId) override;

    static constexpr int kTimelineMonths = 18;

    static const QList<PhotoCollectionDescriptor>& collectionTree();
    // The ids placed in one month, or in a whole year when the month is absent.
    QStringList assetIds(int year, std::optional<int> month);
    AssetDescriptor fakeAsset(const QString& id) const;
    // A resource image when the application has one, else a drawn placeholder.
    std::optional<QImage> placeholderImage(const QString& id, QSizeF size);
    // The resource image an id shows: "family-8" uses "family-2".
    static std::optional<QString> resourceImageName(const QString& id);

private:
    class Reader;

    struct Placement {
        QHash<QString, QStringList> months;
        // The first day of the month each placed id is in.
        QHash<QString, QDate> monthOf;
    };
    const Placement& placement() const;
    const QHash<QString, QStringList>& monthIndex() const;
    QList<AssetDescriptor> descriptors(const PhotoFetchScope& scope);
    qint64 count(const PhotoFetchScope& scope);
    QList<ThumbnailAsset> fakeThumbnailAssets(const QStringList& ids) const;
    QList<AssetDescriptor> covers(const PhotoFetchScope& scope, qint64 limit);
    // |hash(id)| as an unsigned number, so the smallest hash has a magnitude too.
    quint64 magnitudeOfHash(const QString& id) const;
    QImage drawPlaceholder(const QString& id, QSize size) const;

    const Now m_now;
    const StringHash m_hash;
    AuthorizationStatus m_authorizationStatus = AuthorizationStatus::authorized;
    bool m_isAuthorized = true;
    QHash<QString, QImage> m_placeholderCache;
    mutable std::optional<Placement> m_placement;
    std::shared_ptr<Reader> m_reader;
};

} // namespace lv
