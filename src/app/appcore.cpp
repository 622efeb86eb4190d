/*
 * Builds the application's services from a composition, wires them to each other, starts them and
 * drains them before a quit. The constructor makes everything in dependency order, while start()
 * only sets things going, in three steps on separate turns of the event loop. The services mostly
 * hold plain pointers to one another, so the order of building and of destruction matters, and
 * callbacks that may outlive their target go through QPointer. Termination stops new work, waits
 * for the export queue and then saves the stores, within a time limit.
 */
#include "app/appcore.h"

#include "app/applifecyclecoordinator.h"
#include "app/bundleinfo.h"
#include "app/disabledupdater.h"
#include "app/frameworkupdater.h"
#include "app/loginitemcontroller.h"
#include "app/whatsnewstate.h"
#include "app/staterootlock.h"
#include "app/toolkitwarmup.h"
#include "autoexport/autosyncmanager.h"
#include "autoexport/exportmanagerautosyncadapter.h"
#include "autoexport/filebackedautosyncrunsummarystore.h"
#include "autoexport/filebackedautosyncstatestore.h"
#include "autoexport/userdefaultsautoexportscopestore.h"
#include "destination/collectiondestinationhistory.h"
#include "destination/destinationfingerprintreader.h"
#include "destination/destinationsafetymonitor.h"
#include "destination/destinationsnapshotadapter.h"
#include "destination/exportdestinationmanager.h"
#include "destination/filebackeddestinationsafetyconfirmationstore.h"
#include "destination/productiondestinationvalidationprobe.h"
#include "destination/timelinedestinationhistory.h"
#include "export/exportmanager.h"
#include "export/exportmeasurements.h"
#include "export/routedexportrecordstores.h"
#include "import/importcoordinator.h"
#include "persistence/files/destinationio.h"
#include "persistence/recordstore/exportrecordsdirectorycoordinator.h"
#include "persistence/autoexport/productionautosyncmetadatafileio.h"
#include "persistence/files/productionfileioservice.h"
#include "persistence/recordlog/productionjsonlrecordlogio.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "photolibrary/globalphotochangetokenstore.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "photolibrary/qtapplicationactivation.h"
#include "photolibrary/reconciliationscheduler.h"
#include "pipeline/productionimageconverter.h"
#include "pipeline/stagingjournal.h"
#include "platform/async/detached.h"
#include "platform/async/glibmainloopactivityobserver.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "platform/async/systemclock.h"
#include "platform/core/appsignposts.h"
#include "platform/core/userdefaults.h"
#include "platform/system/accessibilitysettings.h"
#include "platform/system/desktopaccessibilitysource.h"
#include "platform/system/folderbookmark.h"
#include "platform/system/mounttablewatcher.h"
#include "platform/system/packagemanagedupdateframework.h"
#include "platform/system/volumeinfo.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "records/recordstorerouter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QUuid>
#include <QWindow>

namespace lv {

namespace {

// Each call makes new I/O objects, so the two record stores share a root folder but none of these
// helpers. The folder name has to stay the one AppComposition::stateDirectories uses.
RecordStoreEnvironment recordStoreEnvironment(const QString& stateRoot)
{
    return {stateRoot + QStringLiteral("/ExportRecords"), std::make_shared<ProductionFileIOService>(),
            std::make_shared<ProductionJSONLRecordLogIO>(), std::make_shared<ReconciliationFileChecker>(),
            std::make_shared<SystemClock>()};
}

// The common parent of the per-destination auto sync state; gcLegacyState removes single ids
// beneath the same path.
QString autoSyncDestinations(const QString& stateRoot)
{
    return stateRoot + QStringLiteral("/AutoSync/destinations");
}

// Screenshot mode's made-up folder is there only to be shown, and holds nothing.
DestinationSafetyMonitor::ScanDirectory madeUpFolderScan()
{
    return []() -> Task<bool> { co_return false; };
}

} // namespace

// The build steps pass on raw pointers and references taken from members made by earlier steps.
// The export manager needs the destination manager, the library, the stores and the executor; the
// auto sync manager needs the export manager. Moving a step up would dereference a member that is
// still empty.
AppCore::AppCore(AppComposition composition, std::unique_ptr<StateRootLock> lock, QObject* parent)
    : QObject(parent)
    , m_composition(std::move(composition))
    , m_lock(std::move(lock))
{
    // The lock has to be for the very folder the stores below work in. Q_ASSERT checks this only
    // in builds with assertions enabled.
    Q_ASSERT(m_lock && m_lock->stateRoot() == m_composition.appStateRoot);
    ToolkitWarmUp::start();
    buildDestinationManager();
    // With an override no activation object is made, so buildPersistentChangeAdapter later gives
    // its scheduler a null one. Both branches hand the library the composition's clock.
    if (m_composition.photoLibraryServiceOverride) {
        m_photoLibraryManager = std::make_unique<PhotoLibraryManager>(m_composition.photoLibraryServiceOverride,
                                                                      PhotoLibraryManager::CountInvalidationOverride{},
                                                                      PhotoLibraryManager::CountInvalidationWaitObserver{},
                                                                      m_composition.clock);
    } else {
        m_activation = std::make_unique<QtApplicationActivation>();
        m_photoLibraryManager
            = std::make_unique<PhotoLibraryManager>(m_composition.libraryConnection, m_activation.get());
        m_photoLibraryManager->setRefreshClock(m_composition.clock);
    }
    m_exportRecordStore = std::make_unique<ExportRecordStore>(recordStoreEnvironment(m_composition.appStateRoot));
    m_collectionExportRecordStore
        = std::make_unique<CollectionExportRecordStore>(recordStoreEnvironment(m_composition.appStateRoot));
    m_destinationIO = std::make_shared<DestinationIO>(QStringLiteral("com.lumvale.app.destination-io"));
    buildExportManager();
    buildLifecycleCoordinator();
    // The destination manager keeps this callback, so it holds a QPointer, which turns null once
    // the core is destroyed.
    m_exportDestinationManager->setOnAmbiguousSameFolderChosen([self = QPointer(this)] {
        if (self)
            self->handleAmbiguousSameFolder();
    });
    buildAutoSyncStores();
    buildPersistentChangeAdapter();
    buildSafety();
    buildAutoSyncManager();
    // A source supplied by the composition takes precedence. The pointer does not own: either the
    // composition or the adapter member keeps the object alive. The adapter is built in both
    // cases.
    m_persistentChangeSource = m_composition.persistentChangeSource ? m_composition.persistentChangeSource.get()
                                                                    : m_autoSyncPhotoChangeAdapter.get();
    buildShellServices();
    // Made near the end because it collects plain pointers to the services built above.
    m_autoSyncEnvironment = makeAutoSyncEnvironment();
    m_accessibility = std::make_unique<AccessibilitySettings>(*m_composition.desktopAccessibility);
}

// The remaining members go in the reverse order of their declaration; these two are ended by hand
// first, while the services they use still exist.
AppCore::~AppCore()
{
    // Auto Export listens to the services below it and drives the export manager.
    m_autoSyncManager.reset();
    // The manager's jobs reach the stores and the destination until it is gone.
    m_exportManager.reset();
}

void AppCore::buildDestinationManager()
{
    // One volume object is shared by the default probe and the bookmark.
    const auto volumes = std::make_shared<const VolumeInfo>();
    // The made-up folder of screenshot mode lies on no volume: a mount elsewhere must not look for it.
    if (!m_composition.isScreenshotMode)
        m_volumeNotifications = std::make_unique<MountTableWatcher>(m_composition.mountTable);
    // The values are listed by position. The last one is null in screenshot mode, where no mount
    // watcher was made.
    ExportDestinationManager::Dependencies dependencies{
        m_composition.defaults.get(), std::make_shared<ProductionFileIOService>(),
        m_composition.destinationProbe ? m_composition.destinationProbe
                                       : std::make_shared<ProductionDestinationValidationProbe>(volumes),
        std::make_shared<FolderBookmark>(volumes),
        m_composition.folderPanel, m_composition.sameFolderAlert, m_volumeNotifications.get()};
    dependencies.clock = m_composition.clock;
    m_exportDestinationManager = std::make_unique<ExportDestinationManager>(std::move(dependencies));
    // Outside screenshot mode the saved folder is restored first and the volume observers are
    // installed after it; the rest of the method is for screenshot mode alone.
    if (!m_composition.isScreenshotMode) {
        m_exportDestinationManager->restoreBookmark();
        m_exportDestinationManager->installVolumeObservers();
        return;
    }
    m_exportDestinationManager->configureScreenshotMode(QString::fromLatin1(kScreenshotFolderName));
    UserDefaults& defaults = *m_composition.defaults;
    defaults.setValue(QString::fromLatin1(kOnboardingKey), true);
    // Stored entries under this prefix are dropped so that values from earlier runs do not carry
    // over into the pictures.
    for (const QString& key : defaults.keys()) {
        if (key.startsWith(QLatin1String(kSplitViewFramesPrefix)))
            defaults.removeValue(key);
    }
}

void AppCore::buildExportManager()
{
    // Two layers over the same stores: the router chooses between timeline and collections, and
    // the routed stores present the router to the export manager. Both are members because the
    // manager is given references or pointers to them.
    m_recordStoreRouter = std::make_unique<RecordStoreRouter>(*m_exportRecordStore, *m_collectionExportRecordStore);
    m_routedRecordStores = std::make_unique<RoutedExportRecordStores>(*m_recordStoreRouter);
    ExportManager::Services services{
        *m_exportDestinationManager,
        *m_routedRecordStores,
        nullptr,
        *m_composition.defaults,
        m_composition.importCoordinatorFactory
            ? m_composition.importCoordinatorFactory
            : ImportCoordinator::factory({m_photoLibraryManager.get(), m_exportDestinationManager.get(),
                                          m_exportRecordStore.get(), m_collectionExportRecordStore.get(), nullptr}),
        {ExportQueueCoordinator::runSignposter(), std::make_unique<GLibMainLoopActivityObserver>(),
         &uptimeNanoseconds},
    };
    // Jobs get the core's destination executor and, apart from it, the composition's executor for
    // staged syncs. The journal lives under the state root, so screenshot mode keeps it in its own
    // folder.
    services.job = ExportManager::JobServices{m_composition.assetResourceWriter, m_composition.fileSystem,
                                              m_destinationIO,
                                              std::make_shared<StagingJournal>(m_composition.appStateRoot
                                                                               + QStringLiteral("/StagingFiles")),
                                              m_composition.libraryAssetReader, nullptr,
                                              m_composition.videoExports, m_composition.commitSteps,
                                              m_composition.stagedSyncIO,
                                              ExportManager::StagingJobLimits::forCores()};
    services.recordStoreRouter = m_recordStoreRouter.get();
    services.photoLibrary = m_photoLibraryManager.get();
    // The address of the returned reference is kept, so the function has to return an object that
    // outlives the export manager; the production one returns the library manager. It must also be
    // set, since calling an empty std::function throws.
    services.assetCacheControl = &m_composition.assetCacheControl(*m_photoLibraryManager);
    m_exportManager = std::make_unique<ExportManager>(std::move(services));

    PhotoLibraryManager* library = m_photoLibraryManager.get();
    // The signal below reports changes only, so the current value is passed on once by hand.
    library->setLivePhotoDetectionFallbackEnabled(m_exportManager->livePhotosPairedExport());
    // The library is the connection's context object and the export manager its sender. Qt drops
    // the connection when either is destroyed, so the raw pointers in the lambda are not used
    // after that.
    connect(m_exportManager.get(), &ExportManager::livePhotosPairedExportChanged, library,
            [library, exports = m_exportManager.get()] {
                library->setLivePhotoDetectionFallbackEnabled(exports->livePhotosPairedExport());
            });
}

// The actions keep plain pointers, so they may run only while the managers and stores exist. The
// clean-up action holds a copy of the whole composition, and with it a share in the temporary
// state folder, which therefore lasts at least as long as that action.
void AppCore::buildLifecycleCoordinator()
{
    ExportManager* exports = m_exportManager.get();
    ExportDestinationManager* destination = m_exportDestinationManager.get();
    ExportRecordStore* timeline = m_exportRecordStore.get();
    CollectionExportRecordStore* collections = m_collectionExportRecordStore.get();
    m_lifecycleCoordinator = std::make_unique<AppLifecycleCoordinator>(AppLifecycleCoordinator::Actions{
        [exports] { exports->destinationDidChange(); },
        [exports] { exports->destinationBecameUnavailable(); },
        [destination, timeline, collections](const std::optional<QString>& id) {
            return configureRecordStores(id, *destination, *timeline, *collections);
        },
        [composition = m_composition](const QString& id) { composition.gcLegacyState(id); },
    });
}

void AppCore::buildPersistentChangeAdapter()
{
    // Kept as a member as well as given to the adapter, because drainForTermination flushes it at
    // the end.
    m_photoChangeTokenStore = std::make_shared<GlobalPhotoChangeTokenStore>(
        m_composition.appStateRoot, std::make_shared<ProductionAutoSyncMetadataFileIO>());
    // The adapter's callback may come after the library manager is gone; the QPointer then makes
    // it do nothing.
    QPointer<PhotoLibraryManager> library = m_photoLibraryManager.get();
    m_autoSyncPhotoChangeAdapter = std::make_unique<PhotoLibraryPersistentChangeAdapter>(
        m_composition.libraryConnection, m_photoChangeTokenStore, m_photoLibraryManager->authorizationStatusPublisher(),
        [library] {
            if (library)
                library->invalidateCaches(std::nullopt, std::nullopt);
        },
        m_composition.clock);
    QPointer<PhotoLibraryPersistentChangeAdapter> adapter = m_autoSyncPhotoChangeAdapter.get();
    // Set after construction because the scheduler's callback needs a pointer back to the adapter.
    // The adapter owns the scheduler, so the callback holds only a QPointer to it.
    // drainForTermination takes the scheduler away again by passing null.
    m_autoSyncPhotoChangeAdapter->setScheduler(std::make_unique<ReconciliationScheduler>(
        m_composition.clock, ReconciliationScheduler::kDefaultInterval,
        [adapter] {
            if (adapter)
                adapter->catchUp(PhotoLibraryPersistentChangeAdapter::ReconcileTrigger::safetyNet);
        },
        m_activation.get()));
}

// Must follow buildLifecycleCoordinator, whose migration conflict feeds the snapshot adapter.
// Within the method the confirmations and histories come before the monitor that reads them, and
// the monitor before the adapter that takes its verdict.
void AppCore::buildSafety()
{
    m_safetyConfirmations = std::make_unique<FileBackedDestinationSafetyConfirmationStore>(
        autoSyncDestinations(m_composition.appStateRoot), std::make_shared<ProductionAutoSyncMetadataFileIO>(),
        std::make_shared<ProductionFileIOService>(), std::make_shared<SystemClock>());
    m_timelineHistory = std::make_unique<TimelineDestinationHistory>(*m_exportRecordStore);
    m_collectionHistory = std::make_unique<CollectionDestinationHistory>(*m_collectionExportRecordStore);
    m_destinationSafetyMonitor = std::make_unique<DestinationSafetyMonitor>(DestinationSafetyMonitor::Sources{
        &m_exportDestinationManager->identityObservable(), m_timelineHistory.get(), m_collectionHistory.get(),
        m_safetyConfirmations.get(),
        m_composition.isScreenshotMode ? madeUpFolderScan()
                                       : DestinationSafetyMonitor::folderScan(m_exportDestinationManager.get())});
    // Brings four observables together for auto sync: the destination's identity, its
    // availability, a migration conflict and the safety verdict. The callback lets it ask for
    // another check of a folder found unusable.
    m_destinationSnapshotAdapter = std::make_unique<DestinationSnapshotAdapter>(DestinationSnapshotAdapter::Sources{
        &m_exportDestinationManager->identityObservable(), &m_exportDestinationManager->availabilityObservable(),
        &m_lifecycleCoordinator->migrationConflictObservable(), &m_destinationSafetyMonitor->verdictObservable(),
        [destination = QPointer(m_exportDestinationManager.get())] {
            if (destination)
                destination->recheckUnusableFolder();
        }});
}

void AppCore::buildShellServices()
{
    // Screenshot mode sets the disabled mode, so such a run makes no update framework at all.
    if (m_composition.updaterMode == UpdaterMode::disabled)
        m_updater = std::make_unique<DisabledUpdater>();
    else
        m_updater = std::make_unique<FrameworkUpdater>(
            std::make_shared<PackageManagedUpdateFramework>(*m_composition.defaults));
    m_loginItemController
        = std::make_unique<LoginItemController>(m_composition.loginItemService, Logger(QStringLiteral("LoginItem")));
    m_whatsNewState = std::make_unique<WhatsNewState>(*m_composition.defaults, BundleInfo::main(),
                                                      WhatsNewState::builtInCatalog());
}

// The three stores share one base folder, and each has its own I/O object. They are held by shared
// pointers, which the environment copies for the auto sync manager.
void AppCore::buildAutoSyncStores()
{
    const QString base = autoSyncDestinations(m_composition.appStateRoot);
    m_autoSyncDirtyStateStore
        = std::make_shared<FileBackedAutoSyncDirtyStateStore>(base, std::make_shared<ProductionAutoSyncMetadataFileIO>());
    m_autoSyncRetryStateStore
        = std::make_shared<FileBackedAutoSyncRetryStateStore>(base, std::make_shared<ProductionAutoSyncMetadataFileIO>());
    m_autoSyncRunSummaryStore
        = std::make_shared<FileBackedAutoSyncRunSummaryStore>(base, std::make_shared<ProductionAutoSyncMetadataFileIO>());
}

void AppCore::buildAutoSyncManager()
{
    m_autoSyncScopeStore = std::make_unique<UserDefaultsAutoExportScopeStore>(*m_composition.defaults);
    // Made without any dependencies; they arrive with the environment in attachServices, and only
    // when the composition wires auto sync.
    m_autoSyncManager = std::make_unique<AutoSyncManager>();
    m_autoSyncExports = std::make_unique<ExportManagerAutoSyncAdapter>(*m_exportManager);
    // The destructor ends the auto sync manager before the export manager, so this check can be
    // asked while the former is gone. Every version then counts as eligible.
    m_exportManager->setAutoSyncEligibilityCheck(
        [manager = QPointer(m_autoSyncManager.get())](const QString& assetId, const ExportPlacement& placement,
                                                      ExportVariant variant, Date now) {
            return !manager || manager->isEligibleForAutoExport(assetId, placement, variant, now);
        });
    // A read-only folder that became writable takes back what waited for it.
    auto previous = std::make_shared<ExportDestinationStatus>(m_exportDestinationManager->status());
    // The auto sync manager is the context object, so the connection ends with it. `previous` is
    // shared because the lambda has to remember the last status from one signal to the next.
    connect(m_exportDestinationManager.get(), &ExportDestinationManager::statusChanged, m_autoSyncManager.get(),
            [destination = m_exportDestinationManager.get(), manager = m_autoSyncManager.get(), previous] {
                const ExportDestinationStatus status = destination->status();
                // The exchange stores the new status in any case, before the comparison. Only a
                // direct step from readOnly to ready releases the waits: if another status comes
                // between them, that one is the previous status when ready arrives, and nothing is
                // released.
                if (std::exchange(*previous, status) == ExportDestinationStatus::readOnly
                    && status == ExportDestinationStatus::ready)
                    manager->releaseDestinationWaits(AutoSyncManager::kConditionsOfAWritableDestination);
            });
}

// Apart from the shared stores, the clock and the capacity function, these are borrowed pointers,
// valid only while the core's members live. One adapter serves as both the export runner and the
// import side.
AutoSyncEnvironment AppCore::makeAutoSyncEnvironment()
{
    AutoSyncEnvironment environment;
    environment.exportRunner = m_autoSyncExports.get();
    environment.destination = m_destinationSnapshotAdapter.get();
    environment.scopes = m_autoSyncScopeStore.get();
    environment.photos = m_persistentChangeSource;
    environment.importing = m_autoSyncExports.get();
    environment.dirtyStateStore = m_autoSyncDirtyStateStore;
    environment.retryStateStore = m_autoSyncRetryStateStore;
    environment.runSummaryStore = m_autoSyncRunSummaryStore;
    environment.clock = m_composition.clock;
    environment.photosAuthorization = m_photoLibraryManager.get();
    environment.userDefaults = m_composition.defaults.get();
    environment.records = m_recordStoreRouter.get();
    environment.destinationAvailableCapacity = [destination = m_exportDestinationManager.get(),
                                                fileSystem = m_composition.fileSystem] {
        // The folder is read here, in the caller's context, when the inner lambda is made. The
        // detached task works only on its own copies and never touches the destination manager.
        // Without a selected folder the answer is empty, not zero.
        return detached(TaskPriority::utility,
                        [fileSystem, folder = destination->selectedFolderURL()]() -> std::optional<qint64> {
                            return folder ? fileSystem->availableCapacity(*folder) : std::nullopt;
                        });
    };
    return environment;
}

// Hands out borrowed pointers, so the result must not be used after the core is destroyed.
AppEnvironment AppCore::environment()
{
    AppEnvironment environment;
    environment.exportDestinationManager = m_exportDestinationManager.get();
    environment.photoLibraryManager = m_photoLibraryManager.get();
    environment.exportManager = m_exportManager.get();
    environment.progressState = &m_exportManager->progressState();
    environment.exportRecordStore = m_exportRecordStore.get();
    environment.collectionExportRecordStore = m_collectionExportRecordStore.get();
    environment.lifecycleCoordinator = m_lifecycleCoordinator.get();
    environment.autoSyncPhotoChangeAdapter = m_autoSyncPhotoChangeAdapter.get();
    environment.destinationSafetyMonitor = m_destinationSafetyMonitor.get();
    environment.autoSyncManager = m_autoSyncManager.get();
    environment.autoExportScopeStore = m_autoSyncScopeStore.get();
    environment.defaults = m_composition.defaults.get();
    environment.clock = m_composition.clock.get();
    environment.appUpdater = m_updater.get();
    environment.loginItemController = m_loginItemController.get();
    environment.whatsNewState = m_whatsNewState.get();
    environment.fileSystem = m_composition.fileSystem.get();
    environment.accessibility = m_accessibility.get();
    // With a library override the connection is not asked for its folder; a fixed label stands in
    // for the path.
    environment.libraryFolder = m_composition.photoLibraryServiceOverride ? QStringLiteral("Sample Library")
                                                                          : m_composition.libraryConnection->folder();
    environment.isScreenshotMode = m_composition.isScreenshotMode;
    environment.screenshotSurfaceKey = m_composition.screenshotSurfaceKey;
    return environment;
}

// A second call returns at once, because the flag is set by the same exchange that tests it. The
// later steps post each other, which gives the event loop room to handle other events between
// them.
void AppCore::start()
{
    if (std::exchange(m_startRequested, true))
        return;
    m_photoLibraryManager->start();
    onNextTurn(&AppCore::attachServices);
}

void AppCore::attachServices()
{
    // The coordinator gets the present identity along with the observable for later changes. It
    // comes before auto sync because its actions are what point the record stores at a
    // destination.
    m_lifecycleCoordinator->attach(DestinationIdentitySnapshot::of(m_exportDestinationManager->identity()),
                                   m_exportDestinationManager->identityObservable());
    if (m_composition.wiresAutoSync)
        m_autoSyncManager->attach(m_autoSyncEnvironment);
    onNextTurn(&AppCore::startWatching);
}

void AppCore::startWatching()
{
    // Runs a turn after attachServices, so the auto sync manager has been attached before its
    // change source registers.
    if (m_composition.wiresAutoSync)
        m_persistentChangeSource->registerIfAuthorized();
    m_destinationSafetyMonitor->start();
    applyScreenshotLayout(m_composition, m_firstWindow);
    AppSignposts::shared().endAppLaunch();
    // Set before the signal, so that slots connected to started() already see the core as started.
    m_hasStarted = true;
    emit started();
}

// A quit that began meanwhile ends the start where it stands.
void AppCore::onNextTurn(void (AppCore::*step)())
{
    // The check is made when the posted call runs, not when it is posted, so a core destroyed or a
    // quit begun in between is noticed. data() is needed because QPointer has no ->* operator.
    postToMainThread([self = QPointer(this), step] {
        if (self && !self->m_isTerminating)
            (self.data()->*step)();
    });
}

// While a migration conflict stands, the choice starts no import.
void AppCore::handleAmbiguousSameFolder()
{
    if (m_lifecycleCoordinator->migrationConflict())
        return;
    m_exportManager->importCoordinator().startImport(true, false);
    // A fresh id sets each request apart from the one before, even when nothing else has changed.
    m_exportManager->setImportSheetRequest(QUuid::createUuid());
}

// Runs the drain as a task of its own and looks at it every 20 ms until it finishes or the time is
// up. When the limit is reached this returns while the drain may still be suspended, which is why
// the drain checks that the core still exists.
Task<void> AppCore::prepareForTermination()
{
    // Set before anything else, so that start steps still waiting in the event loop do nothing.
    m_isTerminating = true;
    TaskHandle<void> draining = spawn([self = QPointer(this)]() -> Task<void> {
        if (self) {
            Task<void> drain = self->drainForTermination();
            co_await std::move(drain);
        }
    });
    SystemClock clock;
    // The bound is in seconds and QDeadlineTimer takes milliseconds: a bound of 1.5 would give
    // 1,500.
    const QDeadlineTimer deadline(qint64(kTerminationBound * 1000));
    while (!draining.isFinished() && !deadline.hasExpired()) {
        Task<void> pause = clock.sleepFor(0.02);
        co_await std::move(pause);
    }
}

// The order is to stop the sources of work, empty the queue, wait for running jobs and clean-ups,
// then save. It sets no time limit of its own; prepareForTermination supplies that.
Task<void> AppCore::drainForTermination()
{
    // The core can be destroyed during any co_await here, so `self` is tested after each one
    // before a member is touched again.
    QPointer<AppCore> self = this;
    // Auto sync drives the export manager, so it is put on hold before the queue is cleared, to
    // keep it from filling the queue again.
    m_autoSyncManager->hold();
    // Its sleeping tick is cancelled now, so that it ends while the loop still runs
    // rather than stay suspended past the services' end.
    m_autoSyncPhotoChangeAdapter->setScheduler(nullptr);
    m_exportManager->cancelCurrentExportAndClearQueue();
    SystemClock clock;
    // Cancelling does not end the jobs at once, so both states are polled: the queue has to be
    // neither processing nor winding down before the stores are saved.
    while (self
           && (self->m_exportManager->queueCoordinator().isProcessing()
               || self->m_exportManager->queueCoordinator().isWindingDown())) {
        Task<void> pause = clock.sleepFor(0.02);
        co_await std::move(pause);
    }
    // The casts give both stores one type, which the braced list needs. The pointers are taken
    // before the first wait, so each round checks that the core is still there before it uses its
    // pointer.
    for (RecordStoreBase* store : {static_cast<RecordStoreBase*>(m_exportRecordStore.get()),
                                   static_cast<RecordStoreBase*>(m_collectionExportRecordStore.get())}) {
        if (!self)
            co_return;
        Task<bool> cleanups = RecordStoreBase::awaitEveryCleanup(store);
        co_await std::move(cleanups);
    }
    if (!self)
        co_return;
    // Each store is flushed in its own try block, so a failure in the timeline does not keep the
    // collections or the change token from being saved.
    try {
        Task<void> timeline = m_exportRecordStore->flushRecords();
        co_await std::move(timeline);
    } catch (const std::exception&) {
        // Nothing configured or saving failed: the store already shows it.
    }
    if (!self)
        co_return;
    try {
        Task<void> collections = m_collectionExportRecordStore->flushRecords();
        co_await std::move(collections);
    } catch (const std::exception&) {
    }
    if (!self || !m_photoChangeTokenStore)
        co_return;
    // The library's change token written last is the one the next launch reads.
    Task<void> token = m_photoChangeTokenStore->flush();
    co_await std::move(token);
}

// Keeps the two stores in step: both are configured for the same id or both for none. No id is a
// success with nothing configured. A migration conflict still configures both for the new id and
// reports the conflict; a failed migration leaves both without a destination and returns the
// message.
ConfigureRecordStoresResult AppCore::configureRecordStores(const std::optional<QString>& newId,
                                                           ExportDestinationManager& destinationManager,
                                                           ExportRecordStore& exportRecordStore,
                                                           CollectionExportRecordStore& collectionExportRecordStore)
{
    auto configureBoth = [&](const std::optional<QString>& id) {
        exportRecordStore.configure(id);
        collectionExportRecordStore.configure(id);
    };
    if (!newId) {
        configureBoth(std::nullopt);
        return ConfigureRecordStoresResult::success();
    }
    const ExportRecordsDirectoryCoordinator coordinator(
        exportRecordStore.storeRootPath(), std::make_shared<const Logger>(QStringLiteral("ExportRecordsDirectory")));
    // Up to two older ids under which records may lie: first the one computed from the selected
    // folder, then the one the destination manager remembers. Either can be missing, and nothing
    // here removes a duplicate.
    QStringList legacyIds;
    if (const std::optional<QString> folder = destinationManager.selectedFolderURL()) {
        const DestinationFingerprintReader fingerprints(std::make_shared<const VolumeInfo>());
        if (const std::optional<QString> folderId = fingerprints.make(*folder))
            legacyIds << *folderId;
    }
    if (const std::optional<QString> legacy = destinationManager.legacyDestinationId())
        legacyIds << *legacy;
    // Runs before either store is configured for the new id, so that the folders have been dealt
    // with by the time a store opens its own.
    const std::optional<ExportRecordsDirectoryCoordinator::DirectoryPrepareError> error
        = coordinator.prepare(*newId, legacyIds);
    if (!error) {
        configureBoth(newId);
        return ConfigureRecordStoresResult::success();
    }
    if (const auto* conflict = std::get_if<ExportRecordsDirectoryCoordinator::Conflict>(&*error)) {
        configureBoth(newId);
        return ConfigureRecordStoresResult::migrationConflict(conflict->newId, conflict->legacyId);
    }
    // Past the conflict case the error has to be a MigrationFailed; std::get would throw for any
    // other alternative.
    configureBoth(std::nullopt);
    return ConfigureRecordStoresResult::migrationFailed(
        std::get<ExportRecordsDirectoryCoordinator::MigrationFailed>(*error).message);
}

// The name is the same in every run, so a later run replaces or removes the file of an earlier
// one.
QString AppCore::screenshotWindowIdPath()
{
    return QDir::tempPath() + u'/' + QLatin1String(kWindowIdFileName);
}

void AppCore::applyScreenshotLayout(const AppComposition& composition, const std::function<QWindow*()>& firstWindow)
{
    if (!composition.isScreenshotMode)
        return;
    // Asks for the window anew at each use, so the timers below get the window that exists when
    // they fire. The function is copied because the timers run after this method has returned.
    const auto window = [firstWindow]() -> QWindow* { return firstWindow ? firstWindow() : nullptr; };
    if (!composition.screenshotWindowSize) {
        // Without a requested size the window is left as it is, and only its id is written, half a
        // second later.
        QTimer::singleShot(500, qApp, [window] { writeScreenshotWindowId(window()); });
        return;
    }
    // With a size but no window yet, the method ends here: nothing is resized and the id file is
    // left as it was.
    QWindow* target = window();
    if (!target)
        return;
    const QSize size = composition.screenshotWindowSize->toSize();
    const QRect visible = target->screen() ? target->screen()->availableGeometry() : QRect();
    // Centres the window in the screen's usable area. For an area of 1920 by 1080 at the origin
    // QRect::center() gives (959, 539), so a window of 1280 by 800 is placed at (319, 139).
    target->setGeometry(QRect(QPoint(visible.center().x() - size.width() / 2, visible.center().y() - size.height() / 2),
                              size));
    // The id is written only after the new geometry has had a moment to take effect, and through
    // qApp, so the timer is dropped if the application object goes first.
    QTimer::singleShot(100, qApp, [window] { writeScreenshotWindowId(window()); });
}

void AppCore::writeScreenshotWindowId(QWindow* window)
{
    // Without a window the file is removed, so that a reader does not take an earlier run's id for
    // this one's.
    if (!window) {
        QFile::remove(screenshotWindowIdPath());
        return;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a program waiting
    // for the id never reads half a number. The id is written as decimal text.
    QSaveFile file(screenshotWindowIdPath());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(quint64(window->winId())));
        file.commit();
    }
}

} // namespace lv
