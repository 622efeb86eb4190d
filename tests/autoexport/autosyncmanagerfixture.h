/*
 * Sets up the scripted world the manager tests run in: a runner, destination, authorization and
 * photo library that the test drives, a clock moved by hand, and file-backed stores over a
 * temporary folder. A test stores its settings and attaches the manager with attachEnabled(),
 * moves time with advance(), and ends waiting runs with finishRun(). The fakes reach the manager
 * as pointers into the fixture, the stores and the clock as shared pointers. Those three helpers
 * call settle() before they return, so that queued work has run by the time the test looks at a
 * result.
 */
#pragma once

#include "autoexport/autosyncexportrunning.h"
#include "autoexport/autosyncimportproviding.h"
#include "autoexport/autosyncmanager.h"
#include "autoexport/filebackedautosyncstatestore.h"
#include "autoexport/filebackedautosyncrunsummarystore.h"
#include "autoexport/userdefaultsautoexportscopestore.h"
#include "destination/autosyncdestinationproviding.h"
#include "faultymetadatafileio.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "photolibrary/autosyncphotosauthorizationproviding.h"
#include "photolibrary/photolibrarychangeproviding.h"
#include "platform/async/continuation.h"
#include "platform/async/manualclock.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/core/logger.h"
#include "reducerstates.h"
#include "support/asynctest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv::test {

// Runs only what the test answers: each runExport waits for finishRun().
class ScriptedExportRunner : public AutoSyncExportRunning, public AutoSyncImportProviding {
public:
    BridgePublisher<ExportRunState> runStatePublisher() const override { return runState.publisher(); }
    BridgePublisher<ExportVersionSelection> versionSelectionPublisher() const override
    {
        return versionSelection.publisher();
    }
    BridgePublisher<bool> convertHEICToJPEGPublisher() const override { return convertHEIC.publisher(); }
    BridgePublisher<bool> exportBlockedPublisher() const override { return exportBlocked.publisher(); }
    void cancelAutomaticRun() override
    {
        ++cancelledRuns;
        if (onCancelAutomaticRun)
            onCancelAutomaticRun();
    }

    Task<ExportRunSummary> runExport(ExportRunContext context) override
    {
        // Recorded before the run suspends, so that contexts and pending grow together;
        // finishRun() depends on this to find the context of a waiting run.
        contexts.append(context);
        return withCheckedContinuation<ExportRunSummary>(
            [this](Continuation<ExportRunSummary> resume) { pending.append(std::move(resume)); },
            QStringLiteral("scripted runExport"));
    }

    // Ends the oldest waiting run with that result.
    void finishRun(ExportRunResult result, QList<ExportRunFailureDetail> failures = {}, qint64 completed = 0)
    {
        ASSERT_FALSE(pending.isEmpty());
        // Runs end oldest first, so the unfinished ones are the tail of contexts: after three
        // starts and one finish, 3 - 2 gives index 1, the second run.
        ExportRunSummary summary = summaryOf(contexts[contexts.size() - pending.size()], result);
        summary.failures = std::move(failures);
        summary.completedCount = completed;
        // Taken off the list before it is resumed, so a run started by the resumed code lines up
        // behind the ones still waiting.
        pending.takeFirst().resume(summary);
        settle();
    }

    ObservableValueBridge<ExportRunState> runState{ExportRunState::idle()};
    ObservableValueBridge<ExportVersionSelection> versionSelection{ExportVersionSelection::edited};
    ObservableValueBridge<bool> convertHEIC{false};
    ObservableValueBridge<bool> exportBlocked{false};
    QList<ExportRunContext> contexts;
    QList<Continuation<ExportRunSummary>> pending;
    int cancelledRuns = 0;
    std::function<void()> onCancelAutomaticRun;
};

class FakeDestination : public AutoSyncDestinationProviding {
public:
    ObservableSubscription subscribe(Handler handler) override
    {
        auto cancellable = std::make_shared<BridgeCancellable<DestinationSnapshot>>(snapshot.publisher().sink(handler));
        // The closure shares ownership of the sink's handle, which keeps it alive for as long as
        // the closure exists.
        return ObservableSubscription([cancellable] { cancellable->cancel(); });
    }

    ObservableValueBridge<DestinationSnapshot> snapshot{availableDestination(kDestinationA)};
};

class FakeAuthorization : public AutoSyncPhotosAuthorizationProviding {
public:
    BridgePublisher<bool> isAuthorizedPublisher() const override { return authorized.publisher(); }
    void refreshAuthorizationStatus() override
    {
        ++refreshes;
        if (onRefresh)
            onRefresh();
    }

    ObservableValueBridge<bool> authorized{true};
    std::function<void()> onRefresh;
    int refreshes = 0;
};

class FakeLibraryChanges : public PhotoLibraryChangeProviding {
public:
    ObservableSubscription changes(Receiver receive) override
    {
        receivers.append(std::move(receive));
        // The empty subscription removes nothing: a receiver stays in the list for the life of
        // this fake, and send() calls it each time.
        return {};
    }
    void send(const Result& result)
    {
        for (const Receiver& receive : receivers)
            receive(result);
    }

    QList<Receiver> receivers;
};

// A wall clock that can be stepped against the timers' monotonic clock.
class SteppedWallClock : public AutoSyncClock {
public:
    // Members are initialised in declaration order, so m_timers copies the pointer before m_clock
    // moves it away. Swapping the two declarations would hand m_timers an empty pointer.
    explicit SteppedWallClock(std::shared_ptr<ManualClock> clock)
        : m_timers(clock)
        , m_clock(std::move(clock))
    {
    }
    Date now() const override { return m_clock->now().addingSeconds(offset); }
    std::shared_ptr<AutoSyncCancellable> schedule(double delay, std::function<void()> action) override
    {
        return m_timers.schedule(delay, std::move(action));
    }

    // Shifts now() only. With 3600 the wall clock reads an hour ahead, yet a timer of 10 seconds
    // still needs the manual clock to advance by 10.
    double offset = 0;

private:
    SystemAutoSyncClock m_timers;
    std::shared_ptr<ManualClock> m_clock;
};

class AutoSyncManagerTest : public ::testing::Test {
protected:
    // Recent log entries outlive a single test, and logged() must not find the lines of an earlier
    // one.
    void SetUp() override { Logger::clearRecentEntries(); }
    void TearDown() override
    {
        // The manager goes first, so that the runs ended below report to nobody who could schedule
        // further ones.
        manager.reset();
        // Runs nobody finished end now, so that no task outlives the test.
        while (!runner.pending.isEmpty())
            runner.finishRun(ExportRunResult::cancelled);
        settle();
    }

    // Can be called again for a second manager, which then works on the same stores, defaults and
    // fakes as the first.
    AutoSyncEnvironment environment()
    {
        AutoSyncEnvironment environment;
        environment.exportRunner = &runner;
        environment.destination = &destination;
        environment.scopes = &scopes;
        environment.photos = &changes;
        environment.importing = &runner;
        environment.dirtyStateStore = dirtyStore;
        environment.retryStateStore = retryStore;
        environment.runSummaryStore = summaryStore;
        environment.clock = wallClock;
        environment.photosAuthorization = &authorization;
        environment.userDefaults = &defaults;
        // Copied here, so a test has to set capacity before it attaches the manager.
        environment.destinationAvailableCapacity = capacity;
        return environment;
    }
    // Attached, switched on, the timeline selected, destination A available.
    void attachEnabled(AutoExportScopeSelection selection = timelineOnly())
    {
        // Scopes and switch are stored before attach(), so that the manager finds them at its
        // start and no separate change event is involved.
        scopes.persist(selection);
        defaults.setValue(QString::fromLatin1(AutoSyncManager::kEnabledKey), true);
        manager->attach(environment());
        settle();
    }
    // Timers start sleeping on a later turn: they are settled in first.
    void advance(double seconds)
    {
        settle();
        clock->advance(seconds);
        settle();
    }
    // The launch schedule fired: the first run of the fan-out is waiting.
    void runToFirstExport()
    {
        // Ten seconds is the launch delay. It also covers the shorter delays, so tests use this
        // helper again after asking for a run at once.
        advance(10);
        ASSERT_EQ(runner.pending.size(), 1);
    }
    static bool logged(const QString& text)
    {
        for (const LogEntry& entry : Logger::recentEntries()) {
            if (entry.message.contains(text))
                return true;
        }
        return false;
    }
    RetryEntry storedEntry(const QString& key, const QString& asset, const QString& variant)
    {
        // The entry is copied out, so it stays valid when the list changes later; a missing key
        // gives a default entry and no null pointer.
        const RetryEntry* entry = manager->currentRetryState().find({key, asset, variant});
        return entry ? *entry : RetryEntry{};
    }

    QTemporaryDir root;
    // Built from root, and therefore declared after it.
    const QString base = root.path() + u"/AutoSync/destinations"_qs;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
    std::shared_ptr<SteppedWallClock> wallClock = std::make_shared<SteppedWallClock>(clock);
    // Shared by the three stores, so one failFor() call can hit any of their files, chosen by
    // name.
    std::shared_ptr<FaultyMetadataFileIO> io = std::make_shared<FaultyMetadataFileIO>();
    std::shared_ptr<FileBackedAutoSyncDirtyStateStore> dirtyStore
        = std::make_shared<FileBackedAutoSyncDirtyStateStore>(base, io);
    std::shared_ptr<FileBackedAutoSyncRetryStateStore> retryStore
        = std::make_shared<FileBackedAutoSyncRetryStateStore>(base, io);
    std::shared_ptr<FileBackedAutoSyncRunSummaryStore> summaryStore
        = std::make_shared<FileBackedAutoSyncRunSummaryStore>(base, io);
    InMemoryUserDefaults defaults;
    UserDefaultsAutoExportScopeStore scopes{defaults};
    ScriptedExportRunner runner;
    FakeDestination destination;
    FakeAuthorization authorization;
    FakeLibraryChanges changes;
    // The destination's free space as the manager reads it; empty: never read.
    std::function<Task<std::optional<qint64>>()> capacity;
    // Declared last and so destroyed first, while the objects it points to still exist.
    std::unique_ptr<AutoSyncManager> manager = std::make_unique<AutoSyncManager>();
};

} // namespace lv::test
