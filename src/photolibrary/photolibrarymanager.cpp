/*
 * Serves assets, counts, the collection tree, thumbnails and full images from the photo library,
 * or hands the call to an override service when one is set. Blocking reads go to the pool, and
 * results that took time are checked against a revision noted before the read. A library change is
 * posted to the main thread, updates the query observations, empties the caches and then raises
 * the library revision, which tells listeners to read again. Without an override, start() must run
 * before changes are observed and the live status is first published.
 */
#include "photolibrary/photolibrarymanager.h"

#include "persistence/autoexport/systemautosyncclock.h"
#include "persistence/files/destinationio.h"
#include "photolibrary/applicationactivation.h"
#include "photolibrary/collectiontreebuilder.h"
#include "photolibrary/fullimagerequestbridge.h"
#include "photolibrary/photofetchqueries.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibraryerror.h"
#include "photolibrary/productionthumbnailbackend.h"
#include "photolibrary/productionthumbnailreader.h"
#include "photolibrary/querychange.h"
#include "photolibrary/thumbnailreading.h"
#include "platform/async/cancellation.h"
#include "platform/async/detached.h"
#include "platform/async/freeonpool.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/core/errorsignature.h"
#include "platform/photos/imagemanager.h"
#include "platform/photos/librarychange.h"
#include "platform/photos/photolibrary.h"

#include <unistd.h>

#include <atomic>

namespace lv {

namespace {

// Limited access counts as access: reads go ahead with whatever the library then returns.
bool grantsAccess(AuthorizationStatus status)
{
    return status == AuthorizationStatus::authorized || status == AuthorizationStatus::limited;
}

// A manager without a connection has not been asked yet.
AuthorizationStatus statusOf(const std::shared_ptr<PhotoLibraryConnection>& connection)
{
    return connection ? connection->authorizationStatus() : AuthorizationStatus::notDetermined;
}

// Each factor is widened to 64 bits before the product. A failed sysconf gives -1, which makes the
// result negative or 1, and decodedThumbnailCacheLimits() answers either with its small cache.
qint64 physicalMemory()
{
    return qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGE_SIZE));
}

// Runs blocking library work on the pool; the caller's cancellation reaches it
// through `isCancelled`.
template <class T>
Task<T> offMain(std::function<T(const std::function<bool()>& isCancelled)> work)
{
    // The job and the cancellation handler both hold the flag, so it outlives whichever ends
    // first. Raising it interrupts nothing by itself: the work stops early only where it polls
    // isCancelled.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    Task<T> body = detached(TaskPriority::userInitiated, [work = std::move(work), cancelled] {
        return work([cancelled] { return cancelled->load(); });
    });
    Task<T> guarded = withCancellationHandler(std::move(body), [cancelled] { cancelled->store(true); });
    co_return co_await std::move(guarded);
}

// For work whose library call takes no cancellation check of its own: call it before and after, as
// countAssets() does.
void throwIfCancelled(const std::function<bool()>& isCancelled)
{
    if (isCancelled())
        throw CancellationError();
}

} // namespace

// The other two constructors delegate here, so the clock and the decoded image cache exist
// whichever one is used. A null clock is replaced by the system one.
PhotoLibraryManager::PhotoLibraryManager(std::shared_ptr<PhotoLibraryConnection> connection,
                                         std::shared_ptr<PhotoLibraryService> overrideService,
                                         std::shared_ptr<AutoSyncClock> refreshClock, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_overrideService(std::move(overrideService))
    , m_refreshClock(refreshClock ? std::move(refreshClock) : std::make_shared<SystemAutoSyncClock>())
{
    const auto [cost, count] = decodedThumbnailCacheLimits(physicalMemory());
    // The decoder holds the manager through a QPointer, because a decode can still be asked for or
    // running when the manager is destroyed. decodeThumbnail() then returns no image.
    m_decodedThumbnailCache = std::make_unique<DecodedThumbnailCache>(
        cost, count, [self = QPointer(this)](const DecodedThumbnailCache::Key& key) {
            return decodeThumbnail(self, key.assetId, key.deliveryMode, key.quantizedSize, key.contentRevision);
        });
}

PhotoLibraryManager::PhotoLibraryManager(std::shared_ptr<PhotoLibraryConnection> connection,
                                         ApplicationActivation* activation, QObject* parent)
    : PhotoLibraryManager(std::move(connection), nullptr, nullptr, parent)
{
    m_activation = activation;
    // The backend gets a weak reference, so a thumbnail reader still held by a running read does
    // not keep the connection alive. Once the connection is gone the backend is given a null
    // library.
    std::weak_ptr<PhotoLibraryConnection> weakConnection = m_connection;
    m_thumbnailReader = std::make_shared<ProductionThumbnailReader>(
        makeThumbnailIO(), std::make_shared<ProductionThumbnailBackend>([weakConnection] {
            const std::shared_ptr<PhotoLibraryConnection> connection = weakConnection.lock();
            return connection ? std::shared_ptr<const PhotoLibrary>(connection->library()) : nullptr;
        }));
}

// The override service must not be null, as its reader and status are read here. The status is
// published at once because start() returns early for a manager with an override.
PhotoLibraryManager::PhotoLibraryManager(std::shared_ptr<PhotoLibraryService> overrideService,
                                         CountInvalidationOverride countInvalidationOverride,
                                         CountInvalidationWaitObserver countInvalidationWaitObserver,
                                         std::shared_ptr<AutoSyncClock> refreshClock, QObject* parent)
    : PhotoLibraryManager(nullptr, std::move(overrideService), std::move(refreshClock), parent)
{
    m_countInvalidationOverride = std::move(countInvalidationOverride);
    m_countInvalidationWaitObserver = std::move(countInvalidationWaitObserver);
    m_thumbnailReader = m_overrideService->thumbnailReader();
    publishAuthorization(m_overrideService->authorizationStatus());
}

// Clearing the handler takes the mutex that a running handler holds, so afterwards no thread is
// still inside the lambda that captured this manager. Calls it had already queued are dropped by
// Qt when the object is destroyed.
PhotoLibraryManager::~PhotoLibraryManager()
{
    if (m_connection)
        m_connection->setOpenedHandler({});
    if (m_observedLibrary)
        m_observedLibrary->unregisterChangeObserver(this);
}

std::shared_ptr<DestinationIOExecuting> PhotoLibraryManager::makeThumbnailIO()
{
    return std::make_shared<DestinationIO>(QString::fromLatin1(ProductionThumbnailReader::kQueueLabel),
                                           QualityOfService::utility);
}

// Returns the byte budget and the entry limit, one entry per 256 KiB of budget. With 8 GiB of
// memory the budget is 8 GiB / 64 = 128 MiB, which allows 512 entries; from 16 GiB up it stays at
// 256 MiB and 1024 entries.
std::pair<qint64, qint64> PhotoLibraryManager::decodedThumbnailCacheLimits(qint64 physicalMemory)
{
    constexpr qint64 kSmall = 32ll << 20;
    constexpr qint64 kLarge = 256ll << 20;
    constexpr qint64 kEntry = 256ll << 10;
    // The two branches meet without a jump: the first size past the limit is 2 GiB, and 2 GiB / 64
    // is 32 MiB, the same as kSmall.
    const qint64 cost = physicalMemory <= 2147483647 ? kSmall : std::min(physicalMemory / 64, kLarge);
    return {cost, std::max(cost, kEntry) / kEntry};
}

// Call this before the first libraryRefresh(), which passes the clock on once, when it creates the
// refresh state.
void PhotoLibraryManager::setRefreshClock(std::shared_ptr<AutoSyncClock> clock)
{
    m_refreshClock = std::move(clock);
}

// Created on first use and owned by this object as its QObject parent, so it needs no deletion in
// the destructor.
LibraryRefreshState& PhotoLibraryManager::libraryRefresh()
{
    if (!m_libraryRefresh)
        m_libraryRefresh = new LibraryRefreshState(*this, m_refreshClock, this);
    return *m_libraryRefresh;
}

// Authorization and start-up

AuthorizationStatus PhotoLibraryManager::liveAuthorizationStatus() const
{
    return statusOf(m_connection);
}

// Can open the catalog in the calling thread, so the async methods reach it first through a pool
// job. Null without a connection or while the library cannot be opened.
std::shared_ptr<PhotoLibrary> PhotoLibraryManager::library() const
{
    return m_connection ? m_connection->library() : nullptr;
}

void PhotoLibraryManager::start()
{
    assertMainThread();
    // The exchange stands last on purpose: a call that returns for the test host or the override
    // does not mark the manager as started. Later calls find the flag set and do nothing.
    if (qEnvironmentVariableIsSet(kTestHostVariable) || m_overrideService || std::exchange(m_hasStarted, true))
        return;
    // Each activation reads the status again, so a consent or a library that changed while the
    // application was in the background is noticed on return.
    if (m_activation && !m_appActivationSubscription)
        m_appActivationSubscription = connect(m_activation, &ApplicationActivation::becameActive, this,
                                              &PhotoLibraryManager::refreshAuthorizationStatus);
    checkUsageDescription();
    // A library on a drive attached later opens on some later read, on any thread.
    if (m_connection) {
        // A direct call would register the observer on the opening thread with the connection's
        // mutex still held. The queued call moves the registration to the manager's own thread and
        // out of the handler.
        m_connection->setOpenedHandler([this](const std::shared_ptr<PhotoLibrary>& photos) {
            QMetaObject::invokeMethod(this, [this, photos] { observe(photos); }, Qt::QueuedConnection);
        });
    }
    // The library may have been opened before the handler was set, and the handler is called only
    // on opening. If this very call opens it, observe() runs twice and the second run finds the
    // library already observed.
    if (const std::shared_ptr<PhotoLibrary> photos = library())
        observe(photos);
    publishAuthorization(liveAuthorizationStatus());
}

// Registers with one library at most. The member is set only after the registration succeeds, so
// after a failure a later call can try again and the destructor does not unregister an observer
// that was never registered.
void PhotoLibraryManager::observe(const std::shared_ptr<PhotoLibrary>& photos)
{
    if (m_observedLibrary)
        return;
    try {
        photos->registerChangeObserver(this);
        m_observedLibrary = photos;
    } catch (const std::exception& error) {
        m_logger.error("Could not observe the photo library: %{private,mask.hash}s [%{public}s]",
                       describeError(error), errorSignature(error));
    }
}

void PhotoLibraryManager::checkUsageDescription() const
{
    m_logger.debug("Photo library access is a consent kept in the user defaults; there is no usage description to check");
}

// Each signal follows its own bridge, and only when set() returns true. Going from limited to
// authorized passes a new status to the first bridge but true again to the second. The first
// signal is emitted before the second bridge is set, so a directly connected slot still reads the
// former isAuthorized() there.
void PhotoLibraryManager::publishAuthorization(AuthorizationStatus status)
{
    if (m_authorizationStatusBridge.set(status))
        emit authorizationStatusChanged();
    if (m_isAuthorizedBridge.set(grantsAccess(status)))
        emit isAuthorizedChanged();
}

bool PhotoLibraryManager::isAuthorized() const
{
    return m_isAuthorizedBridge.value();
}

AuthorizationStatus PhotoLibraryManager::authorizationStatus() const
{
    return m_authorizationStatusBridge.value();
}

BridgePublisher<AuthorizationStatus> PhotoLibraryManager::authorizationStatusPublisher() const
{
    return m_authorizationStatusBridge.publisher();
}

BridgePublisher<bool> PhotoLibraryManager::isAuthorizedPublisher() const
{
    return m_isAuthorizedBridge.publisher();
}

void PhotoLibraryManager::refreshAuthorizationStatus()
{
    assertMainThread();
    const AuthorizationStatus status
        = m_overrideService ? m_overrideService->authorizationStatus() : liveAuthorizationStatus();
    // An unchanged status leaves the caches alone; without this return every activation of the
    // application would empty them.
    if (status == authorizationStatus())
        return;
    // The caches go before the new status is published, so a listener that reads again on the
    // status signal does not get data held from the old one. Neither the assets nor the queries
    // concerned are known here, hence the two empty optionals.
    invalidateCaches(std::nullopt, std::nullopt);
    publishAuthorization(status);
}

// Throws unless the status grants access. The status is read on the pool because it may have to
// open the library, and the job holds the connection instead of the manager, which can be
// destroyed meanwhile.
Task<void> PhotoLibraryManager::ensureAuthorized()
{
    const QPointer self(this);
    const std::shared_ptr<PhotoLibraryConnection> connection = m_connection;
    Task<AuthorizationStatus> read = detached(TaskPriority::userInitiated, [connection] { return statusOf(connection); });
    const AuthorizationStatus status = co_await std::move(read);
    // Callers go on with the manager: a manager gone meanwhile ends them.
    if (!self)
        throw CancellationError();
    requireAccess(status);
}

// Main thread only, through refreshAuthorizationStatus(). When the published state still says
// authorized, it is brought up to date before the throw, so the interface learns of the lost
// access along with the caller.
void PhotoLibraryManager::requireAccess(AuthorizationStatus status)
{
    if (grantsAccess(status))
        return;
    if (isAuthorized())
        refreshAuthorizationStatus();
    throw PhotoLibraryError::authorizationDenied();
}

void PhotoLibraryManager::ensureAuthorizedNow()
{
    if (grantsAccess(liveAuthorizationStatus()))
        return;
    // The refresh empties caches and emits signals, so it is posted to a later turn instead of
    // running in the middle of the caller's synchronous read.
    postToMainThread([self = QPointer(this)] {
        if (self && self->isAuthorized())
            self->refreshAuthorizationStatus();
    });
    throw PhotoLibraryError::authorizationDenied();
}

Task<bool> PhotoLibraryManager::requestAuthorization()
{
    assertMainThread();
    if (m_overrideService) {
        const bool answer = co_await m_overrideService->requestAuthorization();
        // The two bridges are set one by one, not through publishAuthorization(), because the
        // override gives its own isAuthorized() and that need not follow from its status.
        if (m_authorizationStatusBridge.set(m_overrideService->authorizationStatus()))
            emit authorizationStatusChanged();
        if (m_isAuthorizedBridge.set(m_overrideService->isAuthorized()))
            emit isAuthorizedChanged();
        co_return answer;
    }
    const AuthorizationStatus status = co_await m_connection->requestAuthorization();
    publishAuthorization(status);
    co_return grantsAccess(status);
}

// An override service has no separate way to ask again, so for it this is the plain request.
Task<bool> PhotoLibraryManager::requestAuthorizationAgain()
{
    assertMainThread();
    if (m_overrideService)
        co_return co_await requestAuthorization();
    const AuthorizationStatus status = co_await m_connection->requestAuthorizationAgain();
    publishAuthorization(status);
    co_return grantsAccess(status);
}

// Invalidation and change observation

void PhotoLibraryManager::invalidateCaches(const std::optional<QSet<QString>>& changedAssetIds,
                                           const std::optional<QueryChanges>& queryChanges)
{
    assertMainThread();
    // Kept in a member for the length of this call, so that setLibraryRevision() can hand the
    // changes to the refresh state. The reset at the end keeps a later revision change from
    // reusing them.
    m_invalidatingQueryChanges = queryChanges;
    clearAssetCache();
    m_cachedCollectionTree.reset();
    // Noted before the invalidation and compared after it, so the signal goes out only when the
    // counter really moved.
    const qint64 thumbnailRevision = m_thumbnails.nextRevision();
    // Only a global invalidation empties the decoded images. Otherwise the cache key does the
    // work: it carries the asset's content revision, so an image stored under an older revision no
    // longer matches.
    if (m_thumbnails.invalidate(changedAssetIds) == ThumbnailContentRevisions::Invalidation::global)
        m_decodedThumbnailCache->removeAll();
    if (m_thumbnails.nextRevision() != thumbnailRevision)
        emit nextThumbnailContentRevisionChanged();
    chainCountInvalidation();
    // Comes after the caches are emptied: a slot on libraryRevisionChanged may read again at once
    // and must not find the old tree or the old assets.
    setLibraryRevision(m_libraryRevision + 1);
    m_invalidatingQueryChanges.reset();
}

void PhotoLibraryManager::setLibraryRevision(qint64 revision)
{
    const bool changed = revision != m_libraryRevision;
    m_libraryRevision = revision;
    // The refresh state is told even when the number stays the same; only the signal depends on a
    // real change.
    libraryRefresh().noteLibraryChange(m_invalidatingQueryChanges);
    if (changed)
        emit libraryRevisionChanged();
}

void PhotoLibraryManager::chainCountInvalidation()
{
    // Lets awaitCountInvalidations() see that another invalidation was chained while it waited.
    ++m_countInvalidationGeneration;
    // Each task first awaits the one before it, so the invalidations finish in the order of the
    // changes. It captures no pointer to the manager and can therefore run to its end after the
    // manager is gone.
    m_countInvalidation = spawn([previous = m_countInvalidation, hook = m_countInvalidationOverride,
                                 cache = m_collectionCountCache]() mutable -> Task<void> {
        if (previous.isValid()) {
            try {
                co_await previous.value();
            } catch (const std::exception&) {
                // The one before failing does not keep this cache full.
            }
        }
        if (hook) {
            try {
                co_await hook();
            } catch (const std::exception&) {
                // The hook only comes first; the cache is emptied regardless.
            }
        }
        cache.invalidate();
    });
}

// Makes no assumption about the calling thread. The change is copied into the posted call, as the
// reference need not outlive this one, and a manager destroyed before its turn is skipped.
void PhotoLibraryManager::photoLibraryDidChange(const LibraryChange& change)
{
    postToMainThread([self = QPointer(this), change] {
        if (self)
            self->handleLibraryChange(change);
    });
}

void PhotoLibraryManager::handleLibraryChange(const LibraryChange& change)
{
    // The changed ids and the query changes are worked out first, since invalidateCaches() takes
    // both and ends by announcing the new revision.
    const std::optional<QSet<QString>> ids = m_thumbnails.changedAssetIds(change);
    const QueryChanges changes = m_queryObservations.applyChanges(change);
    invalidateCaches(ids, changes);
}

// Several users can observe the same query. Each call releases one observation, and the refresh
// state forgets the query only when none is left.
void PhotoLibraryManager::stopObserving(const PhotoLibraryQuery& query)
{
    assertMainThread();
    m_queryObservations.releaseQueryObservation(query);
    if (!m_queryObservations.isObserved(query))
        libraryRefresh().forgetQuery(query);
}

void PhotoLibraryManager::clearAssetCache()
{
    assertMainThread();
    // A whole library's objects, as an import leaves them, take more than a turn of the main loop to free;
    // and the next reads fill as many again, so the table is sized for them instead of growing by rehashes.
    QHash<QString, Asset> dropped = std::exchange(m_phAssetCache, {});
    m_phAssetCache.reserve(dropped.capacity());
    releaseOnPool(std::move(dropped));
}

// Assets, years and counts

AssetDescriptor PhotoLibraryManager::makeDescriptor(const Asset& asset, const PhotoLibrary* photos)
{
    AssetDescriptor descriptor = AssetDescriptor::fromAsset(asset);
    // A value that is missing or not a string leaves the descriptor's originalUTI as fromAsset()
    // set it.
    const QVariant uti = asset.value(u"uniformTypeIdentifier");
    if (uti.typeId() == QMetaType::QString)
        descriptor.originalUTI = uti.toString();
    // The resource types are passed as a callback, so the library's resources are read only if the
    // check asks for them. A null library means that the fallback is off.
    descriptor.isLivePhoto
        = AssetDescriptor::isLivePhotoAsset(asset.mediaType, asset.mediaSubtypes, photos != nullptr, [&] {
              QList<AssetResourceType> types;
              if (photos) {
                  for (const AssetResource& resource : photos->resources(asset))
                      types.append(resource.type);
              }
              return types;
          });
    return descriptor;
}

// Reads the library even when the asset is cached, and renews the cached entry with what it finds.
std::optional<AssetDescriptor> PhotoLibraryManager::asset(const QString& localIdentifier)
{
    assertMainThread();
    if (m_overrideService)
        return m_overrideService->asset(localIdentifier);
    const std::shared_ptr<PhotoLibrary> photos = library();
    const std::optional<Asset> found
        = photos ? photos->fetchAssets(QStringList{localIdentifier}).firstObject() : std::nullopt;
    if (!found) {
        // Without the removal lookUpAsset() would go on returning an asset that the library no
        // longer has.
        m_phAssetCache.remove(localIdentifier);
        return std::nullopt;
    }
    m_phAssetCache.insert(localIdentifier, *found);
    return makeDescriptor(*found, m_livePhotoDetectionFallbackEnabled ? photos.get() : nullptr);
}

// Three steps feed the stream. startFetch() reads on the pool, yieldFirstBatch() delivers the
// first rows from the main thread while the rest is still being read, and produceBatches() checks
// the access, stores the snapshot and delivers the remaining batches.
PhotoLibraryService::AssetBatches PhotoLibraryManager::assetBatches(const PhotoLibraryQuery& query, qint64 batchSize)
{
    assertMainThread();
    if (m_overrideService)
        return m_overrideService->assetBatches(query, batchSize);
    auto [stream, continuation] = AssetBatches::make();
    // At least 1: produceBatches() advances by this size, and a step of zero would never reach the
    // end.
    const qsizetype size = std::max<qint64>(batchSize, 1);
    // The ticket comes before the fetch's snapshot: a change landing after it refuses the snapshot.
    std::optional<QueryObservations::Ticket> ticket = m_queryObservations.ticket(query, m_libraryRevision);
    // Shared by the fetch job that fills it, the call posted to the main thread and the producer.
    auto first = std::make_shared<FirstBatch>();
    // The fetch starts now; the producer that awaits it starts a turn later, after this turn's paint.
    auto fetch = std::make_shared<Task<AuthorizedFetch>>(startFetch(this, query, size, first, continuation));
    const TaskHandle<void> producer
        = spawn([self = QPointer(this), ticket = std::move(ticket), size, first, fetch, continuation] {
              return produceBatches(self, ticket, size, first, std::move(*fetch), continuation);
          });
    // A consumer that drops the stream cancels the producer, which checks for this between
    // batches.
    continuation.setOnTermination([producer](AssetBatches::Termination) { producer.cancel(); });
    return std::move(stream);
}

PhotoLibraryManager::DescribedBatch PhotoLibraryManager::describedBatch(const FetchResult<Asset>& result, qsizetype start,
                                                                        qsizetype end, const PhotoLibrary* describer)
{
    // Takes the rows from start up to but not including end. Assets and descriptors stay in the
    // same order, so entries with the same index belong together. It touches no manager state and
    // can run on the pool.
    DescribedBatch described{result.objects(start, end), {}};
    described.second.reserve(described.first.size());
    for (const Asset& asset : described.first)
        described.second.append(makeDescriptor(asset, describer));
    return described;
}

bool PhotoLibraryManager::yieldFirstBatch(const QPointer<PhotoLibraryManager>& self, FirstBatch& first,
                                          const AssetBatches::Continuation& continuation)
{
    // Called both from the posted main-thread call and from the producer. The exchange under the
    // lock hands the batch to whichever comes first; the other finds nothing and only learns
    // whether the consumer is still there. Later batches cannot overtake the first, since the
    // producer calls this before its loop.
    std::unique_lock lock(first.mutex);
    std::optional<DescribedBatch> described = std::exchange(first.described, std::nullopt);
    lock.unlock();
    // A manager gone leaves the batch to the producer's cancellation.
    if (first.consumerStopped || !self || !described || described->second.isEmpty())
        return !first.consumerStopped;
    // Cached before the yield, so a consumer that asks for one of these assets in response finds
    // it without another fetch.
    for (const Asset& asset : described->first)
        self->m_phAssetCache.insert(asset.localIdentifier, asset);
    first.consumerStopped
        = continuation.yield(std::move(described->second)) == AssetBatches::YieldResult::terminated;
    return !first.consumerStopped;
}

// The manager must be alive here, as its connection and fallback setting are copied before the job
// starts. The job itself reads nothing from the manager: it only passes the QPointer on to the
// main thread.
Task<PhotoLibraryManager::AuthorizedFetch> PhotoLibraryManager::startFetch(const QPointer<PhotoLibraryManager>& self,
                                                                           const PhotoLibraryQuery& query, qsizetype size,
                                                                           const std::shared_ptr<FirstBatch>& first,
                                                                           const AssetBatches::Continuation& continuation)
{
    // The status read and the fetch share one pool job: a second hop waited for a runner of its own.
    return detachedNow(TaskPriority::userInitiated, [connection = self->m_connection, query, size, self, first,
                                                     continuation,
                                                     describesLivePhotos = self->m_livePhotoDetectionFallbackEnabled] {
        AuthorizedFetch fetched{statusOf(connection)};
        // No error is thrown on the pool. The status travels back with the result, and
        // produceBatches() turns a missing access into the stream's error.
        if (!grantsAccess(fetched.status))
            return fetched;
        fetched.photos = connection->library();
        if (!fetched.photos)
            return fetched;
        // A null describer makes makeDescriptor() skip the look at the resources.
        if (describesLivePhotos)
            fetched.describer = fetched.photos;
        // Locked because yieldFirstBatch() can take the batch on the main thread while this job is
        // still running.
        const auto put = [&first](DescribedBatch described) {
            std::lock_guard lock(first->mutex);
            first->described = std::move(described);
        };
        // The first batch goes to the main thread as soon as its rows are read, while the rest is read.
        bool handedOver = false;
        // The callback gets the leading rows while the fetch is still going on. They are described
        // here on the pool, and only the finished batch is posted.
        const FetchResultHead<Asset> head{size, [&](const FetchResult<Asset>& rows) {
            put(describedBatch(rows, 0, rows.count(), fetched.describer.get()));
            handedOver = true;
            postToMainThread([self, first, continuation] { yieldFirstBatch(self, *first, continuation); });
        }};
        FetchOptions options = PhotoFetchQueries::fetchOptions(query.scope);
        PhotoFetchQueries::applyMediaTypeFilter(query.mediaTypeRawValue, options);
        fetched.result = PhotoFetchQueries::fetchAssets(*fetched.photos, query.scope, options, head);
        // A result of one batch at most handed nothing over: its batch travels with it.
        if (fetched.result && !handedOver)
            put(describedBatch(*fetched.result, 0, std::min(size, fetched.result->count()), fetched.describer.get()));
        return fetched;
    });
}

Task<void> PhotoLibraryManager::produceBatches(QPointer<PhotoLibraryManager> self,
                                               std::optional<QueryObservations::Ticket> ticket, qsizetype size,
                                               std::shared_ptr<FirstBatch> first, Task<AuthorizedFetch> fetch,
                                               AssetBatches::Continuation continuation)
{
    AuthorizedFetch fetched;
    try {
        fetched = co_await std::move(fetch);
        // A manager gone meanwhile ends the stream as cancelled, not as an empty result.
        if (!self)
            throw CancellationError();
        // This resumes after the fetch, so a lost access also updates the published status before
        // the stream ends with the error.
        self->requireAccess(fetched.status);
    } catch (const Error& error) {
        // An unreadable catalog ends the stream with its error: a consumer never waits on a dead producer.
        continuation.finish(error);
        co_return;
    }
    const std::optional<FetchResult<Asset>> result = std::move(fetched.result);
    const std::shared_ptr<const PhotoLibrary> describer = fetched.describer;
    // No result means that the library or the query gave nothing to list; the stream then ends
    // empty, without an error.
    if (!result) {
        continuation.finish();
        co_return;
    }
    // The ticket holds the revision from before the fetch and the second argument is the present
    // one, so the two can be told apart when the library changed in between.
    if (ticket)
        self->m_queryObservations.storeSnapshot(*result, *ticket, self->m_libraryRevision);
    const qsizetype count = result->count();
    // Grown once for the whole read: a table grown batch by batch rehashes all it holds in one turn.
    self->m_phAssetCache.reserve(self->m_phAssetCache.size() + count);
    if (co_await isCancelled()) {
        continuation.finish();
        co_return;
    }
    // Delivers the first batch if the posted call has not done so yet. False means that the
    // consumer has ended the stream, so there is nothing left to finish.
    if (!yieldFirstBatch(self, *first, continuation))
        co_return;
    // Starts at size because the first batch covered the rows before it. With 250 rows and a size
    // of 100 the loop takes 100 to 199 and then 200 to 249; with 80 rows it does not run at all.
    for (qsizetype start = size; start < count; start += size) {
        const qsizetype end = std::min(start + size, count);
        if (co_await isCancelled())
            break;
        // The batch's objects come from the fetch's rows and are described off the main thread.
        Task<DescribedBatch> take = detached(TaskPriority::userInitiated, [result, start, end, describer] {
            return describedBatch(*result, start, end, describer.get());
        });
        DescribedBatch described = co_await std::move(take);
        const bool cancelled = co_await isCancelled();
        // The manager can be destroyed during either wait above, so the pointer is checked again
        // before its cache is touched.
        if (!self || cancelled)
            break;
        for (const Asset& asset : described.first)
            self->m_phAssetCache.insert(asset.localIdentifier, asset);
        if (continuation.yield(std::move(described.second)) == AssetBatches::YieldResult::terminated)
            co_return;
    }
    continuation.finish();
}

QList<int> PhotoLibraryManager::years()
{
    if (m_overrideService)
        return m_overrideService->years();
    QList<int> years;
    for (const PhotoLibraryYearCount& year : fetchYearCounts())
        years.append(year.year);
    return years;
}

QList<PhotoLibraryYearCount> PhotoLibraryManager::fetchYearCounts()
{
    assertMainThread();
    if (m_overrideService)
        return m_overrideService->fetchYearCounts();
    ensureAuthorizedNow();
    const std::shared_ptr<PhotoLibrary> photos = library();
    // A library that cannot be opened is reported like a missing consent, in line with the
    // connection's own status.
    if (!photos)
        throw PhotoLibraryError::authorizationDenied();
    // This synchronous read has no task that could be cancelled, so the check it passes is
    // constantly false.
    return PhotoFetchQueries::yearCounts(*photos, [] { return false; });
}

Task<QList<PhotoLibraryYearCount>> PhotoLibraryManager::loadYearCounts()
{
    if (m_overrideService)
        co_return co_await m_overrideService->loadYearCounts();
    co_await ensureAuthorized();
    // Not null here: the connection reports a granting status only when its library opened, and it
    // does not let go of an opened library. The same holds for the other reads that follow
    // ensureAuthorized().
    const std::shared_ptr<PhotoLibrary> photos = library();
    Task<QList<PhotoLibraryYearCount>> counting
        = offMain<QList<PhotoLibraryYearCount>>([photos](const std::function<bool()>& isCancelled) {
              return PhotoFetchQueries::yearCounts(*photos, isCancelled);
          });
    co_return co_await std::move(counting);
}

Task<qint64> PhotoLibraryManager::countAssets(QPointer<PhotoLibraryManager> self, PhotoFetchScope scope,
                                              bool adjustedOnly)
{
    // Throws when the manager is gone, so the pointer can be used on the next line.
    co_await self->ensureAuthorized();
    const std::shared_ptr<PhotoLibrary> photos = self->library();
    Task<qint64> counting
        = offMain<qint64>([photos, scope, adjustedOnly](const std::function<bool()>& isCancelled) -> qint64 {
              // Checked on both sides of the count, which is given no check of its own. A
              // cancelled task thus ends with an error and not with a number that a cache could
              // keep.
              throwIfCancelled(isCancelled);
              FetchOptions options = PhotoFetchQueries::fetchOptions(scope);
              if (adjustedOnly)
                  options.hasAdjustments = true;
              const qint64 counted = PhotoFetchQueries::countAssets(*photos, scope, options);
              throwIfCancelled(isCancelled);
              return counted;
          });
    co_return co_await std::move(counting);
}

Task<qint64> PhotoLibraryManager::assetCount(const PhotoFetchScope& scope)
{
    if (m_overrideService)
        return m_overrideService->assetCount(scope);
    return countAssets(QPointer(this), scope, false);
}

Task<qint64> PhotoLibraryManager::adjustedAssetCount(const PhotoFetchScope& scope)
{
    if (m_overrideService)
        return m_overrideService->adjustedAssetCount(scope);
    return countAssets(QPointer(this), scope, true);
}

// Waits until no count invalidation is pending. If the generation is 3 when the wait starts and a
// library change makes it 4 meanwhile, the loop goes round again and awaits the newer task.
Task<void> PhotoLibraryManager::awaitCountInvalidations()
{
    while (m_countInvalidation.isValid()) {
        const qint64 generation = m_countInvalidationGeneration;
        if (m_countInvalidationWaitObserver)
            m_countInvalidationWaitObserver();
        co_await m_countInvalidation.value();
        co_await checkCancellation();
        if (m_countInvalidationGeneration == generation)
            break;
    }
    co_await checkCancellation();
}

Task<qint64> PhotoLibraryManager::cachedAssetCount(const PhotoFetchScope& scope)
{
    // The coroutine is a lambda without captures that takes copies as parameters. Parameters live
    // in the coroutine's frame, while captures of this temporary lambda, or the caller's scope
    // reference, could be gone after the first suspension. The lambdas further down follow the
    // same rule.
    return [](PhotoLibraryManager* self, PhotoFetchScope scope) -> Task<qint64> {
        // Comes before the lookup: the cache is emptied by a task, so right after a library change
        // it can still hold the old counts.
        co_await self->awaitCountInvalidations();
        if (self->m_overrideService)
            co_return co_await self->m_overrideService->cachedAssetCount(scope);
        // The false in the key keeps the full count apart from the adjusted count of the same
        // scope, which is stored under true.
        Task<qint64> cached = self->m_collectionCountCache.value(PhotoFetchQueries::countCacheKey(scope, false),
                                                                 [self, scope] { return self->assetCount(scope); });
        co_return co_await std::move(cached);
    }(this, scope);
}

Task<qint64> PhotoLibraryManager::cachedAdjustedAssetCount(const PhotoFetchScope& scope)
{
    return [](PhotoLibraryManager* self, PhotoFetchScope scope) -> Task<qint64> {
        co_await self->awaitCountInvalidations();
        if (self->m_overrideService)
            co_return co_await self->m_overrideService->cachedAdjustedAssetCount(scope);
        // The loader runs adjustedAssetCount(), so the value matches the key made with true.
        Task<qint64> cached = self->m_collectionCountCache.value(
            PhotoFetchQueries::countCacheKey(scope, true), [self, scope] { return self->adjustedAssetCount(scope); });
        co_return co_await std::move(cached);
    }(this, scope);
}

// The collection tree

Task<QList<PhotoCollectionDescriptor>> PhotoLibraryManager::loadCollectionTree()
{
    const QPointer self(this);
    // Repeats the load until the library revision is the same before and after it. A tree built
    // while the library changed may mix old and new state, so it is neither returned nor cached.
    for (;;) {
        co_await checkCancellation();
        const qint64 revision = m_libraryRevision;
        QList<PhotoCollectionDescriptor> tree;
        if (m_overrideService) {
            tree = co_await m_overrideService->loadCollectionTree();
        } else if (m_cachedCollectionTree) {
            // Copied before the suspension, because an invalidation during the wait can reset the
            // member.
            const QList<PhotoCollectionDescriptor> cached = *m_cachedCollectionTree;
            co_await checkCancellation();
            co_return cached;
        } else {
            co_await ensureAuthorized();
            const std::shared_ptr<PhotoLibrary> photos = library();
            Task<QList<PhotoCollectionDescriptor>> build = offMain<QList<PhotoCollectionDescriptor>>(
                [photos](const std::function<bool()>& isCancelled) {
                    return CollectionTreeBuilder::collectionTree(*photos, isCancelled);
                });
            tree = co_await std::move(build);
        }
        // A manager gone during the build ends the load.
        if (!self)
            throw CancellationError();
        co_await checkCancellation();
        // Only the manager's own tree is cached; with an override each call asks the service
        // again.
        if (m_libraryRevision == revision) {
            if (!m_overrideService)
                m_cachedCollectionTree = tree;
            co_return tree;
        }
    }
}

// Thumbnails

qint64 PhotoLibraryManager::thumbnailContentRevision(const QString& localIdentifier) const
{
    return m_thumbnails.revision(localIdentifier);
}

std::shared_ptr<ThumbnailReading> PhotoLibraryManager::thumbnailReader() const
{
    return m_thumbnailReader;
}

Task<QList<ThumbnailAsset>> PhotoLibraryManager::thumbnailAssets(const QStringList& localIdentifiers)
{
    assertMainThread();
    // Records each id's revision before the read starts, as the mark to compare with afterwards.
    // For an id listed twice the first entry is kept.
    QHash<QString, qint64> noted;
    for (const QString& id : localIdentifiers)
        noted.insert(id, noted.value(id, thumbnailContentRevision(id)));
    Task<QList<ThumbnailAsset>> read = m_thumbnailReader->thumbnailAssets(localIdentifiers);
    return [](QPointer<PhotoLibraryManager> self, QStringList ids, QHash<QString, qint64> noted,
              Task<QList<ThumbnailAsset>> read) -> Task<QList<ThumbnailAsset>> {
        const QList<ThumbnailAsset> found = co_await std::move(read);
        const bool cancelled = co_await isCancelled();
        // A cancelled read gives an empty list and skips the tracking check below, which would
        // otherwise take the ids as missing.
        if (cancelled || !self)
            co_return QList<ThumbnailAsset>();
        QList<ThumbnailAsset> accepted;
        QSet<QString> returned;
        for (const ThumbnailAsset& asset : found) {
            const QString& id = asset.descriptor().id;
            returned.insert(id);
            // An asset is accepted only if it was asked for and its revision has not moved since;
            // it then carries that revision, which thumbnail() checks again.
            const auto revision = noted.constFind(id);
            if (revision != noted.cend() && self->thumbnailContentRevision(id) == *revision)
                accepted.append(asset.withContentRevision(*revision));
        }
        if (!self->m_overrideService) {
            for (const QString& id : ids) {
                // The id did not come back although no change to it was noted. An id whose
                // revision moved is left out, since the change itself can explain why it is
                // missing. One such id is enough, so the loop ends there.
                if (self->thumbnailContentRevision(id) == noted.value(id) && !returned.contains(id)) {
                    self->m_thumbnails.markTrackingIncomplete();
                    break;
                }
            }
        }
        co_return accepted;
    }(QPointer(this), localIdentifiers, std::move(noted), std::move(read));
}

Task<void> PhotoLibraryManager::updateThumbnailPreheat(const QList<ThumbnailAsset>& start,
                                                       const QList<ThumbnailAsset>& stop)
{
    assertMainThread();
    return m_thumbnailReader->updateCaching(start, stop);
}

Task<QList<AssetDescriptor>> PhotoLibraryManager::coverAssets(const PhotoFetchScope& scope, qint64 limit)
{
    return [](QPointer<PhotoLibraryManager> self, PhotoFetchScope scope, qint64 limit) -> Task<QList<AssetDescriptor>> {
        if (!self->m_overrideService)
            co_await self->ensureAuthorized();
        // Read after the authorization wait and right before the covers, so the comparison below
        // spans just the read.
        const qint64 revision = self->m_libraryRevision;
        // A reference of its own keeps the reader alive through the read, even if the manager is
        // destroyed meanwhile.
        const std::shared_ptr<ThumbnailReading> reader = self->m_thumbnailReader;
        const QList<ThumbnailAsset> covers = co_await reader->coverAssets(scope, limit);
        co_await checkCancellation();
        QList<AssetDescriptor> descriptors;
        for (const ThumbnailAsset& cover : covers) {
            // After a library change the covers are still returned, but the assets behind them are
            // not recorded: they may describe the state before the change.
            if (self && self->m_libraryRevision == revision && cover.libraryAsset())
                self->m_thumbnails.observe(*cover.libraryAsset());
            descriptors.append(cover.descriptor());
        }
        co_return descriptors;
    }(QPointer(this), scope, limit);
}

Task<std::optional<QImage>> PhotoLibraryManager::thumbnail(const ThumbnailAsset& asset, ThumbnailDeliveryMode mode,
                                                           QSizeF size)
{
    return [](QPointer<PhotoLibraryManager> self, ThumbnailAsset asset, ThumbnailDeliveryMode mode,
              QSizeF size) -> Task<std::optional<QImage>> {
        const QString id = asset.descriptor().id;
        // The asset carries the revision at which it was looked up. If the content has changed
        // since, the caller gets nothing and has to look the asset up again.
        const qint64 revision = self->thumbnailContentRevision(id);
        const bool cancelled = co_await isCancelled();
        if (revision != asset.contentRevision() || cancelled)
            co_return std::nullopt;
        if (asset.libraryAsset())
            self->m_thumbnails.observe(*asset.libraryAsset());
        const std::shared_ptr<ThumbnailReading> reader = self->m_thumbnailReader;
        const DecodedThumbnailCache::Key key{id, size, mode, revision};
        // On a miss the loader uses the asset at hand, which saves the lookup by id. It draws at
        // the key's quantized size and not at the requested one, since every request with the same
        // key shares the image.
        Task<std::optional<QImage>> lookup = self->m_decodedThumbnailCache->image(
            key, [reader, asset](const DecodedThumbnailCache::Key& key) {
                return reader->image(asset, ThumbnailSpec{key.deliveryMode, key.quantizedSize});
            });
        const std::optional<QImage> image = co_await std::move(lookup);
        const bool cancelledAfter = co_await isCancelled();
        // The content may have changed during the decode; such an image is dropped instead of
        // being shown as the current one.
        if (!self || self->thumbnailContentRevision(id) != revision || cancelledAfter)
            co_return std::nullopt;
        co_return image;
    }(QPointer(this), asset, mode, size);
}

Task<std::optional<QImage>> PhotoLibraryManager::thumbnail(const QString& assetId, ThumbnailDeliveryMode mode,
                                                           QSizeF size)
{
    return [](QPointer<PhotoLibraryManager> self, QString id, ThumbnailDeliveryMode mode,
              QSizeF size) -> Task<std::optional<QImage>> {
        const qint64 revision = self->thumbnailContentRevision(id);
        // No loader is given, so a miss goes to the decoder from the constructor, which first has
        // to look the asset up by its id.
        Task<std::optional<QImage>> lookup
            = self->m_decodedThumbnailCache->image(DecodedThumbnailCache::Key{id, size, mode, revision});
        const std::optional<QImage> image = co_await std::move(lookup);
        const bool cancelled = co_await isCancelled();
        if (!self || cancelled || self->thumbnailContentRevision(id) != revision)
            co_return std::nullopt;
        co_return image;
    }(QPointer(this), assetId, mode, size);
}

// Looks up the asset and renders it for the decoded cache. All parameters are taken by value, as
// the coroutine outlives the cache's call.
Task<std::optional<QImage>> PhotoLibraryManager::decodeThumbnail(QPointer<PhotoLibraryManager> self, QString id,
                                                                 ThumbnailDeliveryMode mode, QSizeF size,
                                                                 qint64 contentRevision)
{
    if (!self)
        co_return std::nullopt;
    Task<QList<ThumbnailAsset>> lookup = self->thumbnailAssets(QStringList(id));
    const QList<ThumbnailAsset> assets = co_await std::move(lookup);
    const bool cancelled = co_await isCancelled();
    // The result is stored under a key with contentRevision. Without this comparison, newer
    // content could end up under the older revision.
    if (assets.isEmpty() || !self || contentRevision != self->thumbnailContentRevision(id) || cancelled)
        co_return std::nullopt;
    const ThumbnailAsset& asset = assets.first();
    if (asset.libraryAsset())
        self->m_thumbnails.observe(*asset.libraryAsset());
    const std::shared_ptr<ThumbnailReading> reader = self->m_thumbnailReader;
    Task<std::optional<QImage>> render = reader->image(asset, ThumbnailSpec{mode, size});
    co_return co_await std::move(render);
}

// Full images, resources and details

std::optional<Asset> PhotoLibraryManager::lookUpAsset(const QString& localIdentifier) const
{
    // The cached asset can be used without a fetch because each invalidation empties this table.
    // An asset fetched below is not added, as the method is const.
    if (const auto cached = m_phAssetCache.constFind(localIdentifier); cached != m_phAssetCache.cend())
        return *cached;
    const std::shared_ptr<PhotoLibrary> photos = library();
    return photos ? photos->fetchAssets(QStringList{localIdentifier}).firstObject() : std::nullopt;
}

// Keeps the library it is given on first use. fullImage() makes sure that there is one before it
// calls this.
ImageManager& PhotoLibraryManager::imageManager()
{
    if (!m_imageManager)
        m_imageManager = std::make_unique<ImageManager>(library());
    return *m_imageManager;
}

Task<QImage> PhotoLibraryManager::fullImage(const QString& assetId, QSizeF targetSize,
                                            std::function<void(const QImage&)> onPreview)
{
    assertMainThread();
    if (m_overrideService)
        return m_overrideService->fullImage(assetId, targetSize, std::move(onPreview));
    return [](QPointer<PhotoLibraryManager> self, QString id, QSizeF targetSize,
              std::function<void(const QImage&)> onPreview) -> Task<QImage> {
        co_await checkCancellation();
        const std::optional<Asset> asset = self->lookUpAsset(id);
        if (!asset || !self->library())
            throw PhotoLibraryError::assetUnavailable();
        // A plain pointer to an object that the manager owns. The cancel callback therefore tests
        // the manager first and leaves the pointer alone once it is gone.
        ImageManager* images = &self->imageManager();
        ImageManager::RequestOptions options;
        // Opportunistic delivery can call back several times, with degraded images before the
        // final one, which is why the result handler tells the two apart.
        options.deliveryMode = ImageManager::DeliveryMode::opportunistic;
        options.networkAccessAllowed = true;
        options.ownThread = true;
        const QPointer<PhotoLibraryManager> owner = self;
        const auto bridge = FullImageRequestBridge::make([owner, images](ImageManager::RequestId requestId) {
            if (owner)
                images->cancelImageRequest(requestId);
        });
        const QSize pixels = targetSize.toSize();
        Task<QImage> request = bridge->request([=](FullImageRequestBridge::Finish finish) {
            return images->requestImage(
                *asset, pixels, ContentMode::aspectFit, options,
                [finish, onPreview](const QImage& image, const ImageManager::ResultInfo& info) {
                    // A degraded image only feeds the preview, on the main thread, and leaves the
                    // request open. A degraded result that was cancelled or carries an error falls
                    // through to finish(), or the caller could wait for an image that does not
                    // come.
                    if (info.isDegraded && !info.isCancelled && !info.error) {
                        if (!image.isNull() && onPreview)
                            postToMainThread([onPreview, image] { onPreview(image); });
                        return;
                    }
                    finish(FullImageRequestBridge::fullImageResult(image, info, PhotoLibraryError::assetUnavailable()));
                });
        });
        co_return co_await std::move(request);
    }(QPointer(this), assetId, targetSize, std::move(onPreview));
}

QList<ResourceDescriptor> PhotoLibraryManager::resourceDescriptors(const Asset& asset) const
{
    QList<ResourceDescriptor> descriptors;
    const std::shared_ptr<PhotoLibrary> photos = library();
    if (!photos)
        return descriptors;
    for (const AssetResource& resource : photos->resources(asset)) {
        // The size is an optional property. If it is missing or not a number, the conversion
        // reports failure and the size goes on as unknown, not as the zero that toLongLong()
        // returns.
        const QVariant reported = resource.value(u"fileSize");
        bool isNumber = false;
        const qint64 size = reported.toLongLong(&isNumber);
        descriptors.append(ResourceDescriptor{resource.type, resource.originalFilename,
                                              ResourceDescriptor::fileSizeFromReported(
                                                  isNumber ? std::optional<qint64>(size) : std::nullopt),
                                              std::nullopt});
    }
    return descriptors;
}

// An unknown asset and an asset without resources both give an empty list; assetDetails() returns
// nothing for an unknown asset and so keeps the two apart.
QList<ResourceDescriptor> PhotoLibraryManager::resources(const QString& assetId)
{
    assertMainThread();
    if (m_overrideService)
        return m_overrideService->resources(assetId);
    const std::optional<Asset> asset = lookUpAsset(assetId);
    return asset ? resourceDescriptors(*asset) : QList<ResourceDescriptor>();
}

std::optional<AssetDetails> PhotoLibraryManager::assetDetails(const QString& assetId)
{
    assertMainThread();
    if (m_overrideService)
        return m_overrideService->assetDetails(assetId);
    const std::optional<Asset> asset = lookUpAsset(assetId);
    if (!asset)
        return std::nullopt;
    return AssetDetails::fromResources(resourceDescriptors(*asset));
}

} // namespace lv
