/*
 * Drives an AppCore through its life: start, quit, the screenshot mode, the move of a records
 * folder to a new destination id, and the lock on the state root. A test takes a composition from
 * the fixture, swaps in the parts it wants to watch, locks the state root and moves both into the
 * core. Changes to the composition must come before that move. start() does a part of its work at
 * once and the rest on later turns of the event loop, so the tests settle or spin with a deadline
 * before they look. What the stores left on disk is checked under the fixture's state root, or
 * under the run's own one in screenshot mode.
 */
#include "app/applifecyclecoordinator.h"
#include "destination/destinationsafetymonitor.h"
#include "destination/destinationsnapshotadapter.h"
#include "export/exportmanager.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "photolibrary/globalphotochangetokenstore.h"
#include "photolibrary/photolibrarymanager.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "photolibrary/reconciliationscheduler.h"
#include "photolibrary/startablephotolibrarychangeproviding.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "support/appfixture.h"
#include "support/historywriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWindow>

#include <optional>

namespace lv::test {
namespace {

// The library change source of a composition: counts its starts.
class CountingChangeSource : public StartablePhotoLibraryChangeProviding {
public:
    // The empty subscription drops the receiver, so no library change reaches the core from here.
    // What a test can observe is the number of starts.
    ObservableSubscription changes(Receiver) override { return {}; }
    void registerIfAuthorized() override { ++starts; }
    int starts = 0;
};

// The system's timers, noting the actions scheduled a given delay ahead and whether each was cancelled.
class NotingClock : public AutoSyncClock {
public:
    // The delay to watch is fixed at construction. Other delays are scheduled just the same but
    // leave no entry in the list.
    explicit NotingClock(double notedDelay)
        : m_notedDelay(notedDelay)
    {
    }
    Date now() const override { return m_timers.now(); }
    // The real timer does the waiting and the action fires as usual. The handle is wrapped so that
    // a cancel is both recorded and passed on.
    std::shared_ptr<AutoSyncCancellable> schedule(double delay, std::function<void()> action) override
    {
        auto scheduled = std::make_shared<Noted>(m_timers.schedule(delay, std::move(action)));
        // This compares doubles exactly, so a test has to pass the very value the scheduling code
        // uses. A delay off by a rounding error would go unnoted.
        if (delay == m_notedDelay)
            noted.append(scheduled);
        // The caller gets the same object that the list keeps, which is how a cancel made deep in
        // the services shows up in the test.
        return scheduled;
    }

    struct Noted : AutoSyncCancellable {
        explicit Noted(std::shared_ptr<AutoSyncCancellable> inner)
            : inner(std::move(inner))
        {
        }
        // The flag says that cancel() was called. It does not tell whether the timer had already
        // fired, and a handle merely dropped leaves it false.
        void cancel() override
        {
            cancelled = true;
            inner->cancel();
        }
        std::shared_ptr<AutoSyncCancellable> inner;
        bool cancelled = false;
    };
    // In the order of scheduling, so last() is the newest timer. The shared pointers keep the
    // flags readable after the scheduling side has let go of its handles.
    QList<std::shared_ptr<Noted>> noted;

private:
    double m_notedDelay;
    SystemAutoSyncClock m_timers;
};

class AppCoreTest : public AppFixture {
protected:
    // Builds a core whose change source is the counting one. Call it once per test: the assignment
    // finishes the new core before an earlier one is destroyed, so two would exist side by side.
    AppCore& coreWithSource(const QStringList& arguments = {})
    {
        AppComposition made = composition(arguments);
        made.persistentChangeSource = source;
        // The lock is taken from the composition, so this must come before the composition is
        // moved away.
        std::unique_ptr<StateRootLock> held = lock(made);
        m_owned = std::make_unique<AppCore>(std::move(made), std::move(held));
        return *m_owned;
    }
    // Pending service work is settled while the core still exists. The core then goes before the
    // fixture it was composed from is torn down.
    void TearDown() override
    {
        settleServices();
        m_owned.reset();
        AppFixture::TearDown();
    }
    void selectDestination(AppCore& app)
    {
        ASSERT_TRUE(run(app.exportDestinationManager().selectFolder(destinationRoot())));
    }
    void writeHistory(const QString& id, const QString& assetId) { writeTimelineHistory(stateRoot(), id, assetId); }
    // Waits for both record stores in turn, then settles the loop for whatever their completion
    // has queued.
    void settleStores(AppCore& app)
    {
        run(app.exportRecordStore().waitUntilSettled());
        run(app.collectionExportRecordStore().waitUntilSettled());
        settle();
    }

    // Shared with the composition, so the test can still read the count after the core has taken
    // the composition over.
    std::shared_ptr<CountingChangeSource> source = std::make_shared<CountingChangeSource>();

private:
    std::unique_ptr<AppCore> m_owned;
};

TEST_F(AppCoreTest, StartRunsOnceOverLaterTurnsAndWithAutoExportWiredStartsTheCompositionsChangeSource)
{
    AppCore& app = coreWithSource();
    EXPECT_EQ(&app.persistentChangeSource(), source.get());
    EXPECT_FALSE(app.photoLibraryManager().hasStarted());
    // Connected before the first start(), so that a signal sent too early or twice would be
    // counted.
    QSignalSpy started(&app, &AppCore::started);
    app.start();
    app.start();
    // The library starts at once; the stores and the change source on later turns.
    EXPECT_TRUE(app.photoLibraryManager().hasStarted());
    // These checks have to stand before settle(), which runs the turns that open the stores and
    // start the source.
    EXPECT_FALSE(app.hasStarted());
    EXPECT_EQ(app.exportRecordStore().state(), RecordStoreState::unconfigured);
    EXPECT_EQ(source->starts, 0);
    settle();
    EXPECT_TRUE(app.hasStarted());
    // Both calls above were made before any later turn ran. Had each queued a start of its own,
    // this count would be 2.
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(source->starts, 1);
    // A call after the start has finished is a different case from two calls in a row, and it must
    // do nothing either.
    app.start();
    settle();
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(source->starts, 1);
}

TEST_F(AppCoreTest, AQuitDuringTheStartEndsItWhereItStands)
{
    AppCore& app = coreWithSource();
    app.start();
    // Running the termination turns the loop, and settle() turns it further. The rest of the start
    // therefore had its chance to run, and the checks show that the quit stopped it.
    run(app.prepareForTermination());
    settle();
    EXPECT_FALSE(app.hasStarted());
    EXPECT_EQ(source->starts, 0);
}

// A tick left sleeping would stay suspended past the end of the services.
TEST_F(AppCoreTest, TheQuitEndsTheReconciliationTickWhileTheLoopStillRuns)
{
    library.add({});
    // Watches for timers of the scheduler's default interval, which is how the test picks out the
    // reconciliation tick.
    const auto clock = std::make_shared<NotingClock>(ReconciliationScheduler::kDefaultInterval);
    AppComposition made = composition();
    made.clock = clock;
    AppCore app(std::move(made), lock());
    app.start();
    // Both conditions are needed: the core may report its start before the tick is scheduled, and
    // last() below must not be called on an empty list.
    ASSERT_TRUE(detail::spinUntil([&] { return app.hasStarted() && !clock->noted.isEmpty(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    // Checked first, because a tick cancelled before the quit would make the check after it prove
    // nothing.
    EXPECT_FALSE(clock->noted.last()->cancelled);
    run(app.prepareForTermination());
    // Read without settling again, so the cancel must have happened by the time the termination is
    // done.
    EXPECT_TRUE(clock->noted.last()->cancelled);
}

TEST_F(AppCoreTest, AfterTheQuitTheChangeTokenKeptLastIsTheOneOnDisk)
{
    library.add({});
    AppCore& app = core();
    PhotoLibraryPersistentChangeAdapter& changes = app.autoSyncPhotoChangeAdapter();
    app.start();
    // The adapter has no token at first. The wait ends once there is one, which makes the
    // dereference below valid.
    ASSERT_TRUE(detail::spinUntil([&] { return app.hasStarted() && changes.lastToken(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    const ChangeToken first = *changes.lastToken();
    // Catch-ups one after another, the quit right after the last: each keeps a newer token.
    for (int round = 0; round < 3; ++round) {
        library.add({});
        // Taken anew in each round, so the wait below ends on a token from this round's catch-up
        // and not on an older one.
        const qint64 before = changes.lastToken()->sequence;
        changes.catchUp(PhotoLibraryPersistentChangeAdapter::ReconcileTrigger::safetyNet);
        ASSERT_TRUE(detail::spinUntil([&] { return changes.lastToken()->sequence > before; },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
    }
    const ChangeToken last = *changes.lastToken();
    // Without real progress the file could hold the first token and still match, so the tokens
    // must have moved on for the last check to count.
    ASSERT_GT(last.sequence, first.sequence);
    // Nothing is settled between the last catch-up and the quit. A write of the token still under
    // way at this point has to be finished by the termination.
    run(app.prepareForTermination());

    QFile file(QDir(stateRoot()).filePath(u"AutoSync/photo-library-change-token.data"_qs));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ChangeToken::fromArchive(file.readAll()), last);
}

TEST_F(AppCoreTest, ScreenshotModeShowsTheFakeFolderChangesTheDefaultsAndAttachesNoAutoExport)
{
    // The window-id file lies in the temporary folder, where screenshot runs beside this test write theirs.
    const std::optional<QByteArray> temporary
        = qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    // Redirected before the path of the window-id file is first asked for and before the core is
    // made.
    qputenv("TMPDIR", QFile::encodeName(profile.path()));
    // Puts the variable back even when an assertion leaves the test early. An unset variable is
    // removed again and not left behind as an empty one, which is why the old value is an
    // optional.
    const auto restore = qScopeGuard([&temporary] {
        if (temporary)
            qputenv("TMPDIR", *temporary);
        else
            qunsetenv("TMPDIR");
    });
    // The two keys are alike up to "Frames" and part at the next character, a space against an
    // "l". The first must go and the second must stay, so matching on the common part alone would
    // fail.
    defaults->setValue(u"NSSplitView Subview Frames main"_qs, u"0,0,200"_qs);
    defaults->setValue(u"NSSplitView Subview Framesless"_qs, u"kept"_qs);
    ASSERT_FALSE(QFile::exists(AppCore::screenshotWindowIdPath()));
    AppCore& app = coreWithSource({u"--screenshot-mode"_qs, u"--screenshot-width=800"_qs, u"--screenshot-height=600"_qs});
    // These values are checked before start(), so they have to be in place once the core is
    // constructed.
    EXPECT_EQ(app.exportDestinationManager().selectedFolderURL(), u"/var/lumvale-screenshot-mode/Backup Folder"_qs);
    EXPECT_TRUE(app.exportDestinationManager().canExport());
    EXPECT_TRUE(defaults->boolValue(u"hasCompletedOnboarding"_qs));
    EXPECT_FALSE(defaults->contains(u"NSSplitView Subview Frames main"_qs));
    EXPECT_TRUE(defaults->contains(u"NSSplitView Subview Framesless"_qs));
    // With a size and no window the window-id file is left alone.
    app.start();
    settle();
    // The counting source was handed over as in the other tests. Zero starts shows that the mode
    // leaves it alone.
    EXPECT_EQ(source->starts, 0);
    EXPECT_FALSE(QFile::exists(AppCore::screenshotWindowIdPath()));
}

// The made-up folder has an id, so both histories open as for a real folder with nothing
// exported yet, in a state folder of the run's own that goes with the run.
TEST_F(AppCoreTest, ScreenshotModeKeepsItsHistoryInAStateFolderOfItsOwnThatGoesWithIt)
{
    AppComposition made = composition({u"--screenshot-mode"_qs});
    // Copied now, because the composition is moved into the core and the folder's name is needed
    // again after the core has gone.
    const QString ownState = made.appStateRoot;
    ASSERT_FALSE(ownState.isEmpty());
    EXPECT_NE(ownState, stateRoot());
    std::unique_ptr<StateRootLock> held = lock(made);
    auto app = std::make_unique<AppCore>(std::move(made), std::move(held));
    const std::optional<QString> madeUpId = app->exportDestinationManager().identity().stableId;
    ASSERT_TRUE(madeUpId);
    app->start();
    ASSERT_TRUE(detail::spinUntil([&] { return app->hasStarted(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    settleStores(*app);
    // Both stores are checked through their common base. The casts give the two pointers one type,
    // which the braced list needs.
    for (RecordStoreBase* store : {static_cast<RecordStoreBase*>(&app->exportRecordStore()),
                                   static_cast<RecordStoreBase*>(&app->collectionExportRecordStore())}) {
        EXPECT_EQ(store->configuredDestinationId(), madeUpId);
        EXPECT_EQ(store->state(), RecordStoreState::ready);
        // The slash is part of the prefix, so a sibling folder whose name merely begins like the
        // state folder does not pass.
        EXPECT_TRUE(store->storeRootPath().startsWith(ownState + u'/')) << qPrintable(store->storeRootPath());
    }
    // An empty folder: nothing for the user to confirm.
    ASSERT_TRUE(detail::spinUntil([&] { return app->destinationSafetyMonitor().verdict().stableId == madeUpId; },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    EXPECT_FALSE(app->destinationSafetyMonitor().verdict().needsConfirmation);
    EXPECT_TRUE(QDir(ownState + u"/ExportRecords/"_qs + *madeUpId).exists());

    // The order matters: the quit ends the work, the services settle, and then the core goes.
    // After one more settling the disk is looked at, when nothing should write there any longer.
    run(app->prepareForTermination());
    settleServices();
    app.reset();
    settle();
    EXPECT_FALSE(QFileInfo::exists(ownState));
    // The fixture's own state root must not have come into being at all, and neither must the
    // folder shown as the destination, although the core reported it as selected.
    EXPECT_FALSE(QFileInfo::exists(stateRoot()));
    EXPECT_FALSE(QFileInfo::exists(u"/var/lumvale-screenshot-mode"_qs));
}

TEST_F(AppCoreTest, TheScreenshotLayoutSizesTheFirstWindowAndWritesItsId)
{
    AppComposition made = composition({u"--screenshot-mode"_qs, u"--screenshot-width=640"_qs,
                                       u"--screenshot-height=480"_qs});
    // Starts at 200 by 100, unlike the size asked for, so 640 by 480 afterwards can come from the
    // layout alone.
    QWindow window;
    window.resize(200, 100);
    window.show();
    // Called on the composition without any core. The window is handed over as a function that
    // looks it up, which lets the second call below answer that there is none.
    AppCore::applyScreenshotLayout(made, [&window] { return &window; });
    EXPECT_EQ(window.geometry().size(), QSize(640, 480));
    ASSERT_TRUE(detail::spinUntil([] { return QFile::exists(AppCore::screenshotWindowIdPath()); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    QFile file(AppCore::screenshotWindowIdPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the bare decimal id, without a line break or anything else around it.
    EXPECT_EQ(file.readAll(), QByteArray::number(quint64(window.winId())));

    // Without a size and without a window the file goes.
    made.screenshotWindowSize.reset();
    AppCore::applyScreenshotLayout(made, [] { return nullptr; });
    EXPECT_TRUE(detail::spinUntil([] { return !QFile::exists(AppCore::screenshotWindowIdPath()); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
}

TEST_F(AppCoreTest, ALegacyRecordsFolderIsMovedToTheNewIdAndItsHistoryLoaded)
{
    AppCore& app = core();
    selectDestination(app);
    const QString newId = *app.exportDestinationManager().identity().stableId;
    const QString legacyId = *app.exportDestinationManager().legacyDestinationId();
    // History exists under the legacy id alone and is written before start(), which is when the
    // move is made. The ids can be read already, since the folder has been selected.
    writeHistory(legacyId, u"ASSET-1"_qs);

    app.start();
    settleStores(app);
    // The old folder is gone and the new one is there: the history was moved, not copied.
    EXPECT_FALSE(QDir(stateRoot() + u"/ExportRecords/"_qs + legacyId).exists());
    EXPECT_TRUE(QDir(stateRoot() + u"/ExportRecords/"_qs + newId).exists());
    EXPECT_EQ(app.exportRecordStore().state(), RecordStoreState::ready);
    EXPECT_TRUE(app.exportRecordStore().storedRecords().contains(u"ASSET-1"_qs));
    EXPECT_EQ(app.collectionExportRecordStore().configuredDestinationId(), newId);
    EXPECT_EQ(app.lifecycleCoordinator().migrationConflict(), std::nullopt);
}

TEST_F(AppCoreTest, AConflictConfiguresBothStoresForTheNewIdAndTheSnapshotsReportIt)
{
    AppCore& app = core();
    selectDestination(app);
    const QString newId = *app.exportDestinationManager().identity().stableId;
    const QString legacyId = *app.exportDestinationManager().legacyDestinationId();
    writeHistory(legacyId, u"LEGACY"_qs);
    // With a folder under both ids, neither can simply take the other's place. That makes the
    // conflict, unlike the test above where the new id had no folder yet.
    writeHistory(newId, u"CURRENT"_qs);
    QList<DestinationSnapshot> snapshots;
    // The subscription is held to the end of the test, and the list is declared ahead of it, so
    // the list outlives the callback that appends to it.
    const ObservableSubscription watching = app.destinationSnapshotAdapter().subscribe(
        [&snapshots](const DestinationSnapshot& snapshot) { snapshots.append(snapshot); });

    app.start();
    settleStores(app);
    EXPECT_EQ(app.lifecycleCoordinator().migrationConflict(), (MigrationConflictState{newId, legacyId}));
    EXPECT_EQ(app.exportRecordStore().configuredDestinationId(), newId);
    EXPECT_EQ(app.collectionExportRecordStore().configuredDestinationId(), newId);
    EXPECT_TRUE(app.exportRecordStore().storedRecords().contains(u"CURRENT"_qs));
    // The legacy history stays on disk while the conflict is pending. It goes when the conflict is
    // resolved below.
    EXPECT_TRUE(QDir(stateRoot() + u"/ExportRecords/"_qs + legacyId).exists());
    ASSERT_FALSE(snapshots.isEmpty());
    EXPECT_EQ(snapshots.last().safety, DestinationSafetyState::unsafeMigrationConflict);

    // The checks follow without settling, so both the removal of the folder and the new snapshot
    // must happen within this call.
    app.lifecycleCoordinator().resolveMigrationConflict();
    EXPECT_FALSE(QDir(stateRoot() + u"/ExportRecords/"_qs + legacyId).exists());
    EXPECT_NE(snapshots.last().safety, DestinationSafetyState::unsafeMigrationConflict);
}

TEST_F(AppCoreTest, SameFolderStartsTheImportAndAsksForItsSheetUnlessAConflictIsPending)
{
    AppCore& app = core();
    ExportManager& exports = app.exportManager();
    // The conflict is set by hand with made-up ids. No folders are needed, since the pending state
    // alone has to hold the import back.
    app.lifecycleCoordinator().setMigrationConflict(MigrationConflictState{u"NEW"_qs, u"OLD"_qs});
    app.handleAmbiguousSameFolder();
    EXPECT_EQ(exports.importSheetRequest(), std::nullopt);
    EXPECT_EQ(exports.importFailure(), std::nullopt);

    app.lifecycleCoordinator().setMigrationConflict(std::nullopt);
    app.handleAmbiguousSameFolder();
    settle();
    const std::optional<QUuid> first = exports.importSheetRequest();
    ASSERT_TRUE(first);
    // The refusal is reported because the first flag is set.
    EXPECT_TRUE(exports.importFailure());
    app.handleAmbiguousSameFolder();
    // A request is identified by its id. Asking again gives a different one, so a repeated request
    // can be told from the one already seen.
    EXPECT_NE(exports.importSheetRequest(), first);
}

TEST_F(AppCoreTest, TheStateRootIsHeldUntilTheCoreGoes)
{
    AppCore& app = core();
    QString error;
    // The core holds the lock, so a second attempt gets null and a message, even from within the
    // same process.
    EXPECT_EQ(StateRootLock::acquire(stateRoot(), &error), nullptr);
    EXPECT_TRUE(error.contains(u"already running"_qs)) << qPrintable(error);
    EXPECT_TRUE(app.composition().appStateRoot == stateRoot());
    resetCore();
    // The lock taken here is a temporary and is given back at the end of the statement.
    EXPECT_NE(StateRootLock::acquire(stateRoot()), nullptr);
}

} // namespace
} // namespace lv::test
