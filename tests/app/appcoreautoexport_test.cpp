/*
 * Runs Auto Export inside a whole AppCore, from a library change or a launch to the files in the
 * destination folder. The core gets a manual clock: a run is first seen as scheduled, then the
 * test moves the clock to its time and waits for the run to end. The settings must be in the
 * defaults before start(), which is when Auto Export is attached. Building another core over the
 * same defaults and folders stands for a relaunch. The waits poll the state under a deadline,
 * since part of the work ends on later turns or on the thread pool.
 */
#include "autoexport/autosyncmanager.h"
#include "autoexport/userdefaultsautoexportscopestore.h"
#include "destination/destinationsafetymonitor.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "export/importcoordinating.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "platform/async/manualclock.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "support/appfixture.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>

#include <sys/mount.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lv::test {
namespace {

// The core over a manual clock, so that Auto Export's timers fire when told.
class AppCoreAutoExportTest : public AppFixture {
protected:
    // The core goes before the fixture's folders and defaults do.
    void TearDown() override
    {
        resetOwned();
        AppFixture::TearDown();
    }
    // A former core is released first, since it holds the lock on the state root that the new one
    // needs. This makes the function usable for a relaunch within a test. The clock is kept, so
    // time goes on from one launch to the next.
    AppCore& autoExportCore(const QStringList& arguments = {})
    {
        resetOwned();
        AppComposition made = composition(arguments);
        // The clock must be set before the composition is moved into the core.
        made.clock = std::make_shared<SystemAutoSyncClock>(clock);
        std::unique_ptr<StateRootLock> held = lock(made);
        m_owned = std::make_unique<AppCore>(std::move(made), std::move(held));
        return *m_owned;
    }
    // Settles the services while the core is alive, and the loop once more for what its
    // destruction has queued. It may be called with no core, so a test's own cleanup and TearDown
    // can both use it.
    void resetOwned()
    {
        settleServices();
        m_owned.reset();
        settle();
    }
    void switchOnForTheTimeline()
    {
        // Writes what a user's choice would have left behind: Auto Export on, with the timeline as
        // the one selected scope. It has to be called before the core starts.
        defaults->setValue(QString::fromLatin1(AutoSyncManager::kEnabledKey), true);
        defaults->setValue(QString::fromLatin1(UserDefaultsAutoExportScopeStore::kSelectionKey),
                           QByteArray(R"({"albums":false,"favorites":false,"sharedAlbums":false,"timeline":true})"));
    }
    // Timers start sleeping on a later turn: they are settled in first.
    void advance(double seconds)
    {
        settle();
        // Moving the clock makes the timers due. The settling after it lets their actions run
        // before the caller looks at the state.
        clock->advance(seconds);
        settle();
    }
    // Waits until a run is scheduled for `reason`, then lets its timer fire.
    void fireScheduledRun(AppCore& app, AutoSyncReason reason)
    {
        // The reason is compared as well, so a run scheduled for something else is not taken for
        // the expected one. The wait goes on until the state names this reason.
        ASSERT_TRUE(waitFor([&app, reason] {
            const AutoSyncState& state = app.autoSyncManager().state();
            return state.kind == AutoSyncState::Kind::scheduled && state.reason == reason;
        })) << describe(app);
        // The time to fire is a point on the manual clock, so the difference is the exact wait.
        // With the clock at 800000000 and a run due at 800000005, this advances by 5 seconds.
        advance(app.autoSyncManager().state().fireAt.secondsSince(clock->now()));
    }
    // Lets the run Auto Export schedules, if any, fire and end.
    void runUntilIdle(AppCore& app)
    {
        // Accepts an idle state too, because there may be nothing to run. Blocked, waiting and
        // running states are waited out.
        ASSERT_TRUE(waitFor([&app] {
            const AutoSyncState::Kind kind = app.autoSyncManager().state().kind;
            return kind == AutoSyncState::Kind::idle || kind == AutoSyncState::Kind::scheduled;
        })) << describe(app);
        // The state is asked for again, and the clock moves if a run is scheduled. An idle state
        // passes straight to the last wait.
        if (app.autoSyncManager().state().kind == AutoSyncState::Kind::scheduled)
            advance(app.autoSyncManager().state().fireAt.secondsSince(clock->now()));
        ASSERT_TRUE(waitFor([&app] { return isIdle(app); })) << describe(app);
    }
    // Selects the destination, starts the core and lets the launch run end.
    void exportAtLaunch(AppCore& app)
    {
        // The folder is selected before start(), so the launch run already has a destination.
        ASSERT_TRUE(run(app.exportDestinationManager().selectFolder(destinationRoot())));
        app.start();
        fireScheduledRun(app, AutoSyncReason::appLaunch);
        // Idle alone would also hold without any run. The summary is the sign that one has ended.
        ASSERT_TRUE(waitFor([&app] { return isIdle(app) && app.autoSyncManager().lastRunSummary(); }))
            << describe(app);
    }
    // Returns false at the deadline instead of failing by itself, so the failure is reported at
    // the line of the test that waited.
    static bool waitFor(const std::function<bool()>& done)
    {
        return detail::spinUntil(done, QDeadlineTimer(lv::test::defaultRunDeadline));
    }
    // Gives the kind as a number, then the blocked reason and the run reason. It is streamed into
    // assertions, which evaluate it on failure, so it shows the state at the time of the failure.
    static std::string describe(AppCore& app)
    {
        const AutoSyncState& state = app.autoSyncManager().state();
        return std::to_string(int(state.kind)) + ' ' + toRawValue(state.blockedReason).toStdString() + ' '
            + toRawValue(state.reason).toStdString();
    }
    static bool isIdle(AppCore& app) { return app.autoSyncManager().state().kind == AutoSyncState::Kind::idle; }
    // Returns file names without subfolders, sorted by name, so two listings can be compared
    // directly. A month folder that does not exist gives an empty list.
    QStringList exportedIn(const QString& monthFolder) const
    {
        return QDir(destinationRoot() + u'/' + monthFolder).entryList(QDir::Files);
    }

    // A fixed starting time, so that schedules do not depend on when the tests are run.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(800000000.0));

private:
    std::unique_ptr<AppCore> m_owned;
};

TEST_F(AppCoreAutoExportTest, StartAttachesAutoExportAsTheDefaultsSayExceptInScreenshotMode)
{
    // The stored setting and the attached one are kept apart, because screenshot mode must leave
    // the first on while the second stays off.
    struct Row {
        const char* name;
        QStringList arguments;
        bool storedEnabled;
        bool attachedEnabled;
    };
    const QList<Row> rows{
        {"switched on", {}, true, true},
        {"never switched on", {}, false, false},
        {"screenshot mode", {u"--screenshot-mode"_qs}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The defaults live on from row to row, so the key is removed explicitly. Otherwise the
        // second row would still find the first row's true.
        if (row.storedEnabled)
            defaults->setValue(QString::fromLatin1(AutoSyncManager::kEnabledKey), true);
        else
            defaults->removeValue(QString::fromLatin1(AutoSyncManager::kEnabledKey));
        AppCore& app = autoExportCore(row.arguments);
        const AppEnvironment views = app.environment();
        EXPECT_EQ(views.autoSyncManager, &app.autoSyncManager());
        EXPECT_EQ(views.autoExportScopeStore, &app.autoSyncScopeStore());
        // The manager exists before the start but is not enabled yet, even where the stored
        // setting is on. Attaching it is the work of start().
        EXPECT_FALSE(app.autoSyncManager().isEnabled());
        app.start();
        settle();
        EXPECT_EQ(app.autoSyncManager().isEnabled(), row.attachedEnabled);
        EXPECT_EQ(app.autoSyncManager().state().kind == AutoSyncState::Kind::disabled, !row.attachedEnabled);
        // The setting is only read: nothing switches it off behind the user's back.
        EXPECT_EQ(defaults->boolValue(QString::fromLatin1(AutoSyncManager::kEnabledKey)), row.storedEnabled);
    }
}

TEST_F(AppCoreAutoExportTest, ALibraryChangeExportsTheNewPhotoAndTheStateFilesLieInTheStateRoot)
{
    switchOnForTheTimeline();
    AppCore& app = autoExportCore();
    // An ASSERT inside a helper leaves the helper, not the test. This wrapper stops the test when
    // the helper has failed.
    ASSERT_NO_FATAL_FAILURE(exportAtLaunch(app));
    const QString id = *app.exportDestinationManager().identity().stableId;
    // The state files lie in a folder named by the destination's id, below the state root.
    const QString files = stateRoot() + u"/AutoSync/destinations/"_qs + id + u'/';
    // The library was still empty at launch, and yet the run left a summary behind.
    EXPECT_TRUE(QFile::exists(files + u"lastRunSummary.json"_qs));

    // Noon UTC in the middle of the month falls in March in every time zone, so the month folder
    // is 2024/03 wherever the test runs.
    library.add({.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 3, 15), QTime(12, 0), Qt::UTC)),
                 .stem = u"Fresh"_qs});
    fireScheduledRun(app, AutoSyncReason::photosChanged);
    ASSERT_TRUE(waitFor([&app] { return isIdle(app); }));
    // Filters by the stem, which leaves the file's extension open. A count of exactly 1 would also
    // catch a photo exported twice.
    EXPECT_EQ(exportedIn(u"2024/03"_qs).filter(u"Fresh"_qs).size(), 1) << qPrintable(exportedIn(u"2024/03"_qs).join(u' '));
    ASSERT_TRUE(app.autoSyncManager().lastRunSummary());
    // The count belongs to the latest run, so 1 here is the new photo and not a sum over launches.
    EXPECT_EQ(app.autoSyncManager().lastRunSummary()->completedCount, 1);
    EXPECT_EQ(app.autoSyncManager().lastRunSummary()->result, ExportRunResult::completed);
    // The change was noted as pending work of the destination.
    EXPECT_TRUE(QFile::exists(files + u"dirtyState.json"_qs));
}

// Moved away, the destination is waited for, not missing: it keeps its id, and
// its history stays loaded for the badges; nothing is written to it meanwhile.
// Moved back, it is seen without a relaunch, and a new photo is exported.
TEST_F(AppCoreAutoExportTest, AnAwayDestinationIsWaitedForWithItsHistoryAndSeenWhenBack)
{
    switchOnForTheTimeline();
    const QString photo = library.add(
        {.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 3, 15), QTime(12, 0), Qt::UTC)), .stem = u"Kept"_qs});
    AppCore& app = autoExportCore();
    ASSERT_NO_FATAL_FAILURE(exportAtLaunch(app));
    const QString id = *app.exportDestinationManager().identity().stableId;
    ASSERT_TRUE(app.exportRecordStore().record(photo));

    ASSERT_TRUE(QDir().mkpath(profile.filePath(u"elsewhere"_qs)));
    // A rename keeps the contents, so the folder that comes back later is the same destination and
    // not a new one.
    ASSERT_TRUE(QDir().rename(destinationRoot(), profile.filePath(u"elsewhere/Backups"_qs)));
    // Asks for a check right away, so the test need not wait for the core to notice by itself that
    // the folder has gone.
    run(app.exportDestinationManager().verifyDestinationBeforeExport());
    ASSERT_TRUE(waitFor([&app] {
        return app.autoSyncManager().state()
            == AutoSyncState::waiting(AutoSyncBlockedReason::destinationUnavailable);
    })) << describe(app);
    EXPECT_EQ(app.exportDestinationManager().identity().stableId, id);
    EXPECT_EQ(app.exportRecordStore().configuredDestinationId(), id);
    EXPECT_EQ(app.exportRecordStore().state(), RecordStoreState::ready);
    EXPECT_TRUE(app.exportRecordStore().record(photo));
    EXPECT_EQ(app.collectionExportRecordStore().configuredDestinationId(), id);
    // The old path must stay empty. An export that went ahead would have had to create the folder
    // again.
    EXPECT_FALSE(QDir(destinationRoot()).exists());

    ASSERT_TRUE(QDir().rename(profile.filePath(u"elsewhere/Backups"_qs), destinationRoot()));
    // Advances by the last entry of the recheck delays, so a recheck waiting that long falls due.
    // The test does not select or verify the folder again.
    advance(ExportDestinationManager::kRecheckDelays.back());
    ASSERT_TRUE(waitFor([&app] { return app.exportDestinationManager().canExport(); })) << describe(app);
    library.add({.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 3, 16), QTime(12, 0), Qt::UTC)),
                 .stem = u"Fresh"_qs});
    fireScheduledRun(app, AutoSyncReason::photosChanged);
    ASSERT_TRUE(waitFor([&app] { return isIdle(app); })) << describe(app);
    EXPECT_EQ(exportedIn(u"2024/03"_qs).filter(u"Fresh"_qs).size(), 1) << qPrintable(exportedIn(u"2024/03"_qs).join(u' '));
}

// With the state folder gone, the backup needs review until its history is
// imported; then Auto Export runs with nothing to do and reads "Up to date",
// without a relaunch.
TEST_F(AppCoreAutoExportTest, AnImportAfterTheStateFolderWasDeletedLeavesAutoExportUpToDate)
{
    switchOnForTheTimeline();
    library.add({.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 3, 15), QTime(12, 0), Qt::UTC)),
                 .stem = u"Kept"_qs});
    // The fixture keeps the core, so using the returned reference for this one call is enough.
    ASSERT_NO_FATAL_FAILURE(exportAtLaunch(autoExportCore()));
    const QStringList exported = exportedIn(u"2024/03"_qs);
    ASSERT_EQ(exported.size(), 1);
    // The core must go first. It holds the state root that is deleted next and could still write
    // into it.
    resetOwned();
    ASSERT_TRUE(QDir(stateRoot()).removeRecursively());

    // The second launch has the old defaults and the old destination but no history. Nothing
    // selects the folder again.
    AppCore& app = autoExportCore();
    app.start();
    ASSERT_TRUE(waitFor([&app] { return app.destinationSafetyMonitor().verdict().needsConfirmation; }))
        << describe(app);
    EXPECT_NE(app.autoSyncManager().state().kind, AutoSyncState::Kind::idle);
    app.exportManager().importCoordinator().startImport(false, false);
    // No import is running before the first one begins either, so the result is needed to tell
    // that this one has ended.
    ASSERT_TRUE(waitFor([&app] { return !app.exportManager().isImporting() && app.exportManager().importResult(); }));
    EXPECT_EQ(app.exportManager().importResult()->matchedCount, 1);
    EXPECT_FALSE(app.destinationSafetyMonitor().verdict().needsConfirmation);
    ASSERT_NO_FATAL_FAILURE(runUntilIdle(app));
    EXPECT_EQ(exportedIn(u"2024/03"_qs), exported) << "nothing exported twice";
    // Up to date can be reached without a run, so a summary may be absent. If a run did take
    // place, it must have exported nothing.
    if (app.autoSyncManager().lastRunSummary()) {
        EXPECT_EQ(app.autoSyncManager().lastRunSummary()->completedCount, 0);
    }
}

// The destination's disk fills up: the new photo waits for room, and once room
// is freed it is exported without the user's Retry.
TEST_F(AppCoreAutoExportTest, APhotoThatFoundTheDiskFullIsExportedOnceRoomIsFreed)
{
    // Kept in a variable because the cleanup below passes the same path to umount2 at the end of
    // the test.
    const QByteArray point = QFile::encodeName(destinationRoot());
    // A small file system of its own can be filled in a moment without touching the real disk.
    // Mounting needs privileges, so the test is skipped where they are missing.
    if (::mount("lumvale-test", point.constData(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(errno);
    // Runs on an early return as well. The core goes before the file system under its destination
    // is detached.
    const auto unmount = qScopeGuard([&] {
        resetOwned();
        ::umount2(point.constData(), MNT_DETACH);
    });
    switchOnForTheTimeline();
    library.add({.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 3, 15), QTime(12, 0), Qt::UTC)),
                 .stem = u"First"_qs});
    AppCore& app = autoExportCore();
    ASSERT_NO_FATAL_FAILURE(exportAtLaunch(app));

    const QByteArray filler = QFile::encodeName(destinationRoot() + u"/filler"_qs);
    {
        // O_EXCL makes sure that the filler is a new file and that no export file is overwritten.
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const QByteArray chunk(64 * 1024, 'x');
        // Writes 64 KiB at a time, so 16 MiB are used up after at most 256 full chunks. A short
        // write is still above zero and goes on to the next one, which then fails.
        while (::write(fd, chunk.constData(), chunk.size()) > 0) {
        }
        // Tells a full disk from any other failed write. It comes before close(), which may change
        // errno.
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    library.add({.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 3, 16), QTime(12, 0), Qt::UTC)),
                 .stem = u"Fresh"_qs});
    fireScheduledRun(app, AutoSyncReason::photosChanged);
    // Looks for an item kept for retry under the no-space category, whichever photo it belongs to.
    const auto waitsForRoom = [&app] {
        for (const AutoSyncRetryState::Item& item : app.autoSyncManager().currentRetryState().items()) {
            if (item.entry.category == AutoSyncFailureCategory::destinationNoSpace)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitFor(waitsForRoom)) << describe(app);
    // The item may be noted while the run is still going, so its end is awaited before the clock
    // moves.
    ASSERT_TRUE(waitFor([&app] { return app.autoSyncManager().state().kind != AutoSyncState::Kind::running; }));
    // The free space is read on the pool: the full disk's readings land before room
    // is freed, or the least room seen would already be the freed disk's.
    settleServices();
    // One poll with the disk still full: the photo must go on waiting and no file of it may appear
    // in the destination.
    advance(AutoSyncManager::kRoomPollSeconds);
    settleServices();
    EXPECT_TRUE(waitsForRoom()) << "the disk is still full";
    EXPECT_TRUE(exportedIn(u"2024/03"_qs).filter(u"Fresh"_qs).isEmpty());

    // The filler's descriptor was closed above, so removing the name gives the room back at once.
    ASSERT_EQ(::unlink(filler.constData()), 0);
    // The next reading finds the room: each poll waits for the one before it to be read.
    ASSERT_TRUE(waitFor([&] {
        if (!waitsForRoom())
            return true;
        // Moves the clock directly, since the surrounding wait turns the loop between tries.
        // Returning false asks for another look after this poll.
        clock->advance(AutoSyncManager::kRoomPollSeconds);
        return false;
    })) << describe(app);
    ASSERT_NO_FATAL_FAILURE(runUntilIdle(app));
    // Exactly one file: the failed attempt left no second copy beside the one exported after room
    // was freed.
    EXPECT_EQ(exportedIn(u"2024/03"_qs).filter(u"Fresh"_qs).size(), 1) << qPrintable(exportedIn(u"2024/03"_qs).join(u' '));
}

TEST_F(AppCoreAutoExportTest, TheQuitHoldsAutoExportWithoutSwitchingItOff)
{
    switchOnForTheTimeline();
    AppCore& app = autoExportCore();
    ASSERT_TRUE(run(app.exportDestinationManager().selectFolder(destinationRoot())));
    app.start();
    // The manual clock stands still, so the launch run stays scheduled and the quit meets it
    // before it fires.
    ASSERT_TRUE(waitFor([&app] { return app.autoSyncManager().state().kind == AutoSyncState::Kind::scheduled; }))
        << describe(app);
    run(app.prepareForTermination());
    // The launch run never starts, and the next launch switches Auto Export on again.
    advance(60);
    // Both checks are needed: the state would miss a run that had already ended, and the missing
    // summary rules that out.
    EXPECT_NE(app.autoSyncManager().state().kind, AutoSyncState::Kind::running);
    EXPECT_FALSE(app.autoSyncManager().lastRunSummary());
    EXPECT_TRUE(defaults->boolValue(QString::fromLatin1(AutoSyncManager::kEnabledKey)));
}

} // namespace
} // namespace lv::test
