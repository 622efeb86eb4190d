/*
 * Runs Auto Export from library to stored state inside one test. A test prepares its library, then
 * calls attach(), which builds the adapters in dependency order and hands them to a fresh
 * AutoSyncManager through environment(). After that, time is moved with advance() or
 * fireScheduledRun(), while waitFor() bridges the work done off the main thread. The metadata
 * stores share one base folder, so a second store object opened on it reads back what the manager
 * saved.
 */
#pragma once

#include "export/exportendtoendfixture.h"

#include "autoexport/autosyncmanager.h"
#include "autoexport/exportmanagerautosyncadapter.h"
#include "autoexport/filebackedautosyncrunsummarystore.h"
#include "autoexport/filebackedautosyncstatestore.h"
#include "autoexport/userdefaultsautoexportscopestore.h"
#include "destination/collectiondestinationhistory.h"
#include "destination/destinationsafetymonitor.h"
#include "destination/destinationsnapshotadapter.h"
#include "destination/filebackeddestinationsafetyconfirmationstore.h"
#include "destination/timelinedestinationhistory.h"
#include "persistence/autoexport/productionautosyncmetadatafileio.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "persistence/files/productionfileioservice.h"
#include "photolibrary/globalphotochangetokenstore.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "platform/photos/assetresourcetype.h"

#include <QPointer>

namespace lv::test {

// Auto Export over the export end-to-end fixture: the real export manager,
// destination manager, stores and library, the production adapters and
// file-backed state in a temporary state folder, every timer on the fixture's
// one manual clock.
class AutoSyncEndToEndTest : public ExportEndToEndTest {
protected:
    void SetUp() override
    {
        ExportEndToEndTest::SetUp();
        // The consent the library fixture stored reaches the manager's publisher.
        library.manager.refreshAuthorizationStatus();
        // Both settings must be stored before attach(), because the manager and the scope store
        // take them from these defaults when they are built and attached. With only the timeline
        // selected, a fan-out has a single scope to run.
        defaults.setValue(QString::fromLatin1(AutoSyncManager::kEnabledKey), true);
        defaults.setValue(QString::fromLatin1(UserDefaultsAutoExportScopeStore::kSelectionKey),
                          QByteArray(R"({"albums":false,"favorites":false,"sharedAlbums":false,"timeline":true})"));
    }
    void TearDown() override
    {
        // Consumers go before what they read: the manager holds raw pointers to the change adapter
        // and the snapshots, and the snapshots point at the safety monitor's verdict. Settling
        // afterwards lets work already queued run out before the base fixture takes down its own
        // objects. In a test that did not call attach() these resets act on null pointers and do
        // nothing.
        autoSync.reset();
        changeAdapter.reset();
        snapshots.reset();
        safety.reset();
        settle();
        ExportEndToEndTest::TearDown();
    }

    // Builds the pieces the composition root builds and attaches Auto Export; the
    // histories are the destination's own, as the lifecycle configures them.
    AutoSyncManager& attach()
    {
        ExportManager& exports = manager();
        // Timeline and collection stores are configured for this destination before the two
        // histories below take references to them.
        configureAndSettle(destinationId());
        configureCollections(destinationId());
        exportsAdapter = std::make_unique<ExportManagerAutoSyncAdapter>(exports);
        scopes = std::make_unique<UserDefaultsAutoExportScopeStore>(defaults);
        timelineHistory = std::make_unique<TimelineDestinationHistory>(*store);
        collectionHistory = std::make_unique<CollectionDestinationHistory>(*collections);
        // Built before the snapshots, which take the address of its verdict observable.
        safety = std::make_unique<DestinationSafetyMonitor>(DestinationSafetyMonitor::Sources{
            &destination().identityObservable(), timelineHistory.get(), collectionHistory.get(), &confirmations,
            DestinationSafetyMonitor::folderScan(&destination())});
        snapshots = std::make_unique<DestinationSnapshotAdapter>(DestinationSnapshotAdapter::Sources{
            &destination().identityObservable(), &destination().availabilityObservable(), &migrationConflict,
            &safety->verdictObservable()});
        changeAdapter = std::make_unique<PhotoLibraryPersistentChangeAdapter>(
            library.connection,
            std::make_shared<GlobalPhotoChangeTokenStore>(stateFolder.path(),
                                                          std::make_shared<ProductionAutoSyncMetadataFileIO>()),
            library.manager.authorizationStatusPublisher(), [] {}, autoSyncClock);
        autoSync = std::make_unique<AutoSyncManager>();
        // The export manager keeps this callback after TearDown() has destroyed the Auto Export
        // manager. The QPointer then reads null and the check answers true, so an export without
        // Auto Export is not held back and no dangling pointer is followed.
        exports.setAutoSyncEligibilityCheck(
            [gate = QPointer(autoSync.get())](const QString& asset, const ExportPlacement& placement,
                                               ExportVariant variant, Date now) {
                return !gate || gate->isEligibleForAutoExport(asset, placement, variant, now);
            });
        // Monitoring starts only once the snapshots are wired to the verdict, and the manager
        // attaches before the change adapter registers, so it is already listening when library
        // changes begin to arrive.
        safety->start();
        autoSync->attach(environment());
        changeAdapter->registerIfAuthorized();
        settle();
        return *autoSync;
    }
    AutoSyncEnvironment environment()
    {
        // Hands out plain pointers to objects the fixture owns, so it is of use only after
        // attach() has created them; earlier the adapter pointers would be null. The three stores
        // are new on each call but work on the same files.
        AutoSyncEnvironment made;
        made.exportRunner = exportsAdapter.get();
        made.destination = snapshots.get();
        made.scopes = scopes.get();
        made.photos = changeAdapter.get();
        made.importing = exportsAdapter.get();
        made.dirtyStateStore = std::make_shared<FileBackedAutoSyncDirtyStateStore>(autoSyncBase, metadataIO);
        made.retryStateStore = std::make_shared<FileBackedAutoSyncRetryStateStore>(autoSyncBase, metadataIO);
        made.runSummaryStore = std::make_shared<FileBackedAutoSyncRunSummaryStore>(autoSyncBase, metadataIO);
        made.clock = autoSyncClock;
        made.photosAuthorization = &library.manager;
        made.userDefaults = &defaults;
        made.records = router.get();
        return made;
    }

    // Timers start sleeping on a later turn: they are settled in first.
    void advance(double seconds)
    {
        settle();
        clock->advance(seconds);
        // The second settle lets the work started by the fired timers run, so a caller can check
        // its effects straight away.
        settle();
    }
    static bool waitFor(const std::function<bool()>& done)
    {
        return detail::spinUntil(done, QDeadlineTimer(lv::test::defaultRunDeadline));
    }
    // Needs attach() first, since autoSync is null until then.
    AutoSyncState::Kind stateKind() const { return autoSync->state().kind; }
    bool isIdle() const { return stateKind() == AutoSyncState::Kind::idle; }
    // Until Auto Export rests after its runs and the stores have saved.
    void waitUntilAutoExportRests()
    {
        // Both conditions are needed: the manager's state and the export manager's running flag
        // are separate, and either could change first. A failed ASSERT leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(waitFor([this] { return isIdle() && !manager().isRunning(); }))
            << int(stateKind());
        waitUntilIdle();
    }
    // Waits until a run is scheduled for the reason (the destination's safety is
    // checked off the main thread first), then lets its timer fire.
    void fireScheduledRun(AutoSyncReason reason)
    {
        // Kind and reason are checked together, so a run scheduled for another cause does not pass
        // for the expected one.
        ASSERT_TRUE(waitFor([this, reason] {
            return stateKind() == AutoSyncState::Kind::scheduled && autoSync->state().reason == reason;
        })) << int(stateKind());
        // Moves the clock by exactly the time left: with fireAt ten seconds ahead of the clock, it
        // advances ten seconds.
        advance(autoSync->state().fireAt.secondsSince(clock->now()));
    }
    // The launch run over the fixture's library, ended.
    void exportAtLaunch()
    {
        attach();
        fireScheduledRun(AutoSyncReason::appLaunch);
        waitUntilAutoExportRests();
        ASSERT_TRUE(autoSync->lastRunSummary());
        ASSERT_EQ(autoSync->lastRunSummary()->result, ExportRunResult::completed);
    }
    // The launch run while the cloud is out of reach: a photo stored there fails.
    QString failACloudPhotoAtLaunch()
    {
        // Added before attach(), so the photo is already in the library when the launch run is
        // scheduled.
        const QString cloudy
            = addAsset({.creationDate = march(21), .availability = ResourceAvailability::cloud, .stem = u"Cloudy"_qs});
        attach();
        // Must be set before the run fires. The run's result is left unchecked here, unlike in
        // exportAtLaunch(), because a failure is the point; the returned asset id lets the test
        // look up its retry entry.
        resources->setSimulatedDownloadFails(true);
        fireScheduledRun(AutoSyncReason::appLaunch);
        waitUntilAutoExportRests();
        return cloudy;
    }
    static ExportPlacement marchPlacement()
    {
        return {ExportPlacement::Kind::timeline, u"timeline:2024-03"_qs, u"2024/03"_qs, std::nullopt, u"2024/03/"_qs,
                march(1)};
    }
    // The identity must carry a stable id, as the optional is dereferenced without a check.
    QString destinationId() { return *destination().identity().stableId; }
    AutoSyncRetryState storedRetryState()
    {
        // A new store object reads the file, so the answer is what was saved to disk and not what
        // the manager holds in memory.
        return FileBackedAutoSyncRetryStateStore(autoSyncBase, metadataIO).load(destinationId());
    }

    // Initialised from the base fixture's folder and declared ahead of `confirmations`, which
    // takes it and metadataIO in its own initialiser; members are built in declaration order.
    const QString autoSyncBase = stateFolder.path() + u"/AutoSync/destinations"_qs;
    std::shared_ptr<ProductionAutoSyncMetadataFileIO> metadataIO = std::make_shared<ProductionAutoSyncMetadataFileIO>();
    std::shared_ptr<SystemAutoSyncClock> autoSyncClock = std::make_shared<SystemAutoSyncClock>(clock);
    FileBackedDestinationSafetyConfirmationStore confirmations{autoSyncBase, metadataIO,
                                                               std::make_shared<ProductionFileIOService>(), clock};
    // Starts without a conflict. The snapshot adapter keeps its address, so a value set after
    // attach() still reaches the manager's view of the destination.
    Observable<std::optional<MigrationConflictState>> migrationConflict{std::nullopt};
    std::unique_ptr<ExportManagerAutoSyncAdapter> exportsAdapter;
    std::unique_ptr<UserDefaultsAutoExportScopeStore> scopes;
    std::unique_ptr<TimelineDestinationHistory> timelineHistory;
    std::unique_ptr<CollectionDestinationHistory> collectionHistory;
    std::unique_ptr<DestinationSafetyMonitor> safety;
    std::unique_ptr<DestinationSnapshotAdapter> snapshots;
    std::unique_ptr<PhotoLibraryPersistentChangeAdapter> changeAdapter;
    // Declared last and so destroyed first, which keeps the same consumer-first order as
    // TearDown() even if that did not run.
    std::unique_ptr<AutoSyncManager> autoSync;
};

} // namespace lv::test
