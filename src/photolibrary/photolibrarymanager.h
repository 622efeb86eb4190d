#pragma once

#include "photolibrary/autosyncphotosauthorizationproviding.h"
#include "photolibrary/collectioncountcache.h"
#include "photolibrary/decodedthumbnailcache.h"
#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/assetcachecontrolling.h"
#include "photolibrary/photolibraryqueryobservations.h"
#include "photolibrary/photolibraryservice.h"
#include "photolibrary/thumbnailcontentrevisions.h"
#include "platform/async/taskhandle.h"
#include "platform/core/logger.h"
#include "platform/core/observablevaluebridge.h"
#include "platform/photos/asset.h"
#include "platform/photos/fetchresult.h"
#include "platform/photos/librarychangeobserver.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lv {

class ApplicationActivation;
class AutoSyncClock;
class DestinationIOExecuting;
class ImageManager;
class PhotoLibrary;
class PhotoLibraryConnection;

// The application's one way into the photo library: authorization, assets,
// years, counts, the collection tree, thumbnails and images, with caches that
// every library change invalidates. With an override service (screenshot mode)
// the library operations are forwarded to it. Main thread; the library's change
// callback arrives on its watcher thread.
class PhotoLibraryManager : public QObject,
                            public PhotoLibraryService,
                            public AssetCacheControlling,
                            public AutoSyncPhotosAuthorizationProviding,
                            private LibraryChangeObserver {
    Q_OBJECT
    Q_PROPERTY(qint64 libraryRevision READ libraryRevision NOTIFY libraryRevisionChanged)
    Q_PROPERTY(qint64 nextThumbnailContentRevision READ nextThumbnailContentRevision NOTIFY
                   nextThumbnailContentRevisionChanged)
    Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY isAuthorizedChanged)

public:
    using CountInvalidationOverride = std::function<Task<void>()>;
    using CountInvalidationWaitObserver = std::function<void()>;
    using QueryObservations = PhotoLibraryQueryObservations<FetchResult<Asset>>;

    // The test host: start() does nothing while this variable is set.
    static constexpr auto kTestHostVariable = "XCTestConfigurationFilePath";

    // Production: the library behind `connection`, opened on first need.
    PhotoLibraryManager(std::shared_ptr<PhotoLibraryConnection> connection, ApplicationActivation* activation,
                        QObject* parent = nullptr);
    // Screenshot mode: everything forwarded to `overrideService`, which is also the thumbnail reader.
    PhotoLibraryManager(std::shared_ptr<PhotoLibraryService> overrideService,
                        CountInvalidationOverride countInvalidationOverride = {},
                        CountInvalidationWaitObserver countInvalidationWaitObserver = {},
                        std::shared_ptr<AutoSyncClock> refreshClock = nullptr, QObject* parent = nullptr);
    ~PhotoLibraryManager() override;

    static std::shared_ptr<DestinationIOExecuting> makeThumbnailIO();
    // 32 MiB of cost below 2 GiB of memory, else a 64th of it up to 256 MiB; a
    // count of one per 256 KiB.
    static std::pair<qint64, qint64> decodedThumbnailCacheLimits(qint64 physicalMemory);

    void start();
    bool hasStarted() const { return m_hasStarted; }
    void setRefreshClock(std::shared_ptr<AutoSyncClock> clock);
    void setLivePhotoDetectionFallbackEnabled(bool enabled) { m_livePhotoDetectionFallbackEnabled = enabled; }

    // Every invalidation of the caches; `queryChanges` says which observed queries it touched.
    void invalidateCaches(const std::optional<QSet<QString>>& changedAssetIds,
                          const std::optional<QueryChanges>& queryChanges);
    void stopObserving(const PhotoLibraryQuery& query);
    // Throw PhotoLibraryError::authorizationDenied unless access is full or limited.
    Task<void> ensureAuthorized();
    void ensureAuthorizedNow();

    qint64 libraryRevision() const { return m_libraryRevision; }
    qint64 nextThumbnailContentRevision() const { return m_thumbnails.nextRevision(); }
    qint64 countInvalidationGeneration() const { return m_countInvalidationGeneration; }
    bool thumbnailTrackingIncomplete() const { return m_thumbnails.isTrackingIncomplete(); }
    const ThumbnailContentRevisions& thumbnailRevisions() const { return m_thumbnails; }
    qint64 thumbnailContentRevision(const QString& localIdentifier) const;
    QueryObservations& queryObservations() { return m_queryObservations; }
    LibraryRefreshState& libraryRefresh();
    DecodedThumbnailCache& decodedThumbnailCache() { return *m_decodedThumbnailCache; }
    const CollectionCountCache& collectionCountCache() const { return m_collectionCountCache; }
    bool hasCachedAsset(const QString& localIdentifier) const { return m_phAssetCache.contains(localIdentifier); }
    BridgePublisher<AuthorizationStatus> authorizationStatusPublisher() const;
    BridgePublisher<bool> isAuthorizedPublisher() const override;
    void clearAssetCache() override;

    bool isAuthorized() const override;
    AuthorizationStatus authorizationStatus() const override;
    void refreshAuthorizationStatus() override;
    Task<bool> requestAuthorization() override;
    // Forgets a refusal the user gave, then asks through the prompt again.
    Task<bool> requestAuthorizationAgain();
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
    // By asset: no image when the asset's revision moved past the one it was stamped with.
    Task<std::optional<QImage>> thumbnail(const ThumbnailAsset& asset, ThumbnailDeliveryMode mode, QSizeF size);
    Task<std::optional<QImage>> thumbnail(const QString& assetId, ThumbnailDeliveryMode mode, QSizeF size) override;
    Task<QImage> fullImage(const QString& assetId, QSizeF targetSize,
                           std::function<void(const QImage&)> onPreview) override;
    QList<ResourceDescriptor> resources(const QString& assetId) override;
    std::optional<AssetDetails> assetDetails(const QString& assetId) override;

signals:
    void libraryRevisionChanged();
    void nextThumbnailContentRevisionChanged();
    void authorizationStatusChanged();
    void isAuthorizedChanged();

private:
    PhotoLibraryManager(std::shared_ptr<PhotoLibraryConnection> connection,
                        std::shared_ptr<PhotoLibraryService> overrideService, std::shared_ptr<AutoSyncClock> refreshClock,
                        QObject* parent);

    void photoLibraryDidChange(const LibraryChange& change) override;
    void handleLibraryChange(const LibraryChange& change);
    void publishAuthorization(AuthorizationStatus status);
    void setLibraryRevision(qint64 revision);
    void chainCountInvalidation();
    Task<void> awaitCountInvalidations();
    AuthorizationStatus liveAuthorizationStatus() const;
    std::shared_ptr<PhotoLibrary> library() const;
    // Any thread; the live photo fallback reads the resources of `photos` when given.
    static AssetDescriptor makeDescriptor(const Asset& asset, const PhotoLibrary* photos);
    std::optional<Asset> lookUpAsset(const QString& localIdentifier) const;
    QList<ResourceDescriptor> resourceDescriptors(const Asset& asset) const;
    ImageManager& imageManager();
    // The decoded cache's own decoder: nothing once the manager is gone.
    static Task<std::optional<QImage>> decodeThumbnail(QPointer<PhotoLibraryManager> self, QString id,
                                                       ThumbnailDeliveryMode mode, QSizeF size, qint64 contentRevision);
    void checkUsageDescription() const;
    void observe(const std::shared_ptr<PhotoLibrary>& photos);
    static Task<qint64> countAssets(QPointer<PhotoLibraryManager> self, PhotoFetchScope scope, bool adjustedOnly);
    using DescribedBatch = std::pair<QList<Asset>, QList<AssetDescriptor>>;
    // Any thread: the objects of rows [start, end) of `result` and their descriptors.
    static DescribedBatch describedBatch(const FetchResult<Asset>& result, qsizetype start, qsizetype end,
                                         const PhotoLibrary* describer);
    // One stream's status read and fetch, made by one pool job.
    struct AuthorizedFetch {
        AuthorizationStatus status = AuthorizationStatus::notDetermined;
        std::shared_ptr<PhotoLibrary> photos;
        std::optional<FetchResult<Asset>> result;
        // The library that describes live photos by their resources, when the fallback is on.
        std::shared_ptr<const PhotoLibrary> describer;
    };
    // A stream's first batch, described by its fetch job and yielded on the main thread by whichever
    // comes first: the job's post once the first rows are read, or the producer once the fetch ended.
    struct FirstBatch {
        std::mutex mutex;
        std::optional<DescribedBatch> described;
        bool consumerStopped = false;
    };
    // Main thread: yields the first batch unless it went already; false once the consumer has stopped.
    static bool yieldFirstBatch(const QPointer<PhotoLibraryManager>& self, FirstBatch& first,
                                const AssetBatches::Continuation& continuation);
    // Main thread, after a status read elsewhere: a denial refreshes the published status and throws.
    void requireAccess(AuthorizationStatus status);
    // Starts the pool job at once: the status read, the fetch and the first batch's description.
    static Task<AuthorizedFetch> startFetch(const QPointer<PhotoLibraryManager>& self, const PhotoLibraryQuery& query,
                                            qsizetype size, const std::shared_ptr<FirstBatch>& first,
                                            const AssetBatches::Continuation& continuation);
    static Task<void> produceBatches(QPointer<PhotoLibraryManager> self,
                                     std::optional<QueryObservations::Ticket> ticket, qsizetype size,
                                     std::shared_ptr<FirstBatch> first, Task<AuthorizedFetch> fetch,
                                     AssetBatches::Continuation continuation);

    const std::shared_ptr<PhotoLibraryConnection> m_connection;
    const std::shared_ptr<PhotoLibraryService> m_overrideService;
    ObservableValueBridge<AuthorizationStatus> m_authorizationStatusBridge{AuthorizationStatus::notDetermined};
    ObservableValueBridge<bool> m_isAuthorizedBridge{false};
    qint64 m_libraryRevision = 0;
    std::optional<QueryChanges> m_invalidatingQueryChanges;
    std::shared_ptr<AutoSyncClock> m_refreshClock;
    LibraryRefreshState* m_libraryRefresh = nullptr;
    QueryObservations m_queryObservations;
    bool m_livePhotoDetectionFallbackEnabled = false;
    Logger m_logger{QStringLiteral("Photos")};
    QHash<QString, Asset> m_phAssetCache;
    CollectionCountCache m_collectionCountCache;
    TaskHandle<void> m_countInvalidation;
    qint64 m_countInvalidationGeneration = 0;
    CountInvalidationOverride m_countInvalidationOverride;
    CountInvalidationWaitObserver m_countInvalidationWaitObserver;
    std::unique_ptr<DecodedThumbnailCache> m_decodedThumbnailCache;
    ThumbnailContentRevisions m_thumbnails;
    std::shared_ptr<ThumbnailReading> m_thumbnailReader;
    QPointer<ApplicationActivation> m_activation;
    bool m_hasStarted = false;
    QMetaObject::Connection m_appActivationSubscription;
    std::shared_ptr<PhotoLibrary> m_observedLibrary;
    std::optional<QList<PhotoCollectionDescriptor>> m_cachedCollectionTree;
    std::unique_ptr<ImageManager> m_imageManager;
};

} // namespace lv
