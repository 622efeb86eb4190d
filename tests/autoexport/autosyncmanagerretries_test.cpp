/*
 * Checks how the manager keeps failed exports per destination: how the wait grows, what ends it,
 * and how the list survives unreadable files, destination switches and a new manager. Failures
 * enter in one of two ways. completeRun() dispatches the start and completion events itself, while
 * runner.finishRun() ends a run that the manager really started. Results are then read from the
 * published list, the reducer's state and the file on disk, which have to agree. Tests that break
 * file access set the fault before the step that reads the file and clear it to let recovery
 * happen.
 */
#include "autosyncmanagerfixture.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace lv::test {
namespace {

using Category = AutoSyncFailureCategory;
using Operation = FaultyMetadataFileIO::Operation;

const QString kTimeline = QStringLiteral("timeline");
const QString kAsset = QStringLiteral("asset-1");
const QString kOriginal = QStringLiteral("original");
const QString kSignature = QStringLiteral("PhotoLibrary:3169");

ExportPlacement timelinePlacement()
{
    ExportPlacement placement;
    placement.kind = ExportPlacement::Kind::timeline;
    placement.id = QStringLiteral("timeline:2024-03");
    return placement;
}

// The defaults describe one and the same failure, so two calls that differ only in time count as a
// repetition.
ExportRunFailureDetail failure(Date at, Category category = Category::photoKitTransient,
                               const QString& signature = kSignature)
{
    ExportRunFailureDetail detail;
    detail.assetId = kAsset;
    detail.placement = timelinePlacement();
    detail.variant = ExportVariant::original;
    detail.category = category;
    detail.errorSignature = signature;
    detail.failedAt = at;
    return detail;
}

class AutoSyncRetryTest : public AutoSyncManagerTest {
protected:
    // An automatic run of A that ended with these failures, as the fan-out reports it.
    void completeRun(const QList<ExportRunFailureDetail>& failures)
    {
        // Both events carry this one context, which ties the completion to the start. The scripted
        // runner takes no part, so nothing is left waiting in it.
        const ExportRunContext context = autoContext();
        manager->dispatch(AutoSyncEvent::ExportRunStarted{context, kDestinationA});
        ExportRunSummary summary = summaryOf(context, ExportRunResult::failed);
        summary.failures = failures;
        manager->dispatch(AutoSyncEvent::AutoSyncRunCompleted{summary, kDestinationA});
    }
    RetryEntry entry() { return storedEntry(kTimeline, kAsset, kOriginal); }
    bool eligible(Date now) const
    {
        return manager->isEligibleForAutoExport(kAsset, timelinePlacement(), ExportVariant::original, now);
    }
    // Writes raw bytes past the stores, which lets a test leave content that they could not have
    // produced.
    void writeFile(const QString& destinationId, const QString& name, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(base + u'/' + destinationId));
        QFile file(base + u'/' + destinationId + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(AutoSyncRetryTest, BackoffGrowsWithRepeatedFailures)
{
    manager->attach(environment());
    // Seconds to wait after each attempt. The last value stands twice to show that the wait stops
    // growing at 21600.
    const double delays[] = {30, 120, 600, 3600, 21600, 21600};
    Date firstFailure = after(1);
    for (int attempt = 1; attempt <= 6; ++attempt) {
        // The attempts lie 100000 seconds apart, more than the longest wait, so each failure
        // happens after the previous entry became eligible again.
        const Date at = after(attempt * 100000.0);
        if (attempt == 1)
            firstFailure = at;
        completeRun({failure(at)});
        const RetryEntry stored = entry();
        EXPECT_EQ(stored.attemptCount, attempt);
        EXPECT_EQ(stored.firstFailedAt, firstFailure);
        EXPECT_EQ(stored.lastFailedAt, at);
        // Counted from the latest failure, not the first: attempt 3 fails at 300000 and becomes
        // eligible at 300600.
        EXPECT_EQ(stored.nextEligibleAt, at.addingSeconds(delays[attempt - 1]));
    }
    EXPECT_EQ(retryStore->load(kDestinationA), manager->currentRetryState()) << "every change is saved";
    EXPECT_EQ(manager->reducerState().retryStateByDestination[kDestinationA], manager->currentRetryState());
}

TEST_F(AutoSyncRetryTest, NewFailuresResetTheCount)
{
    manager->attach(environment());
    struct Case {
        const char* name;
        QList<ExportRunFailureDetail> failures;
        qint64 attempts;
        Date firstFailedAt;
    };
    // The count goes on only if both category and signature match the stored entry. The third case
    // shows that failures within one list are counted one after another, just like those of
    // separate runs.
    const Case cases[] = {
        {"another signature", {failure(after(1)), failure(after(2), Category::photoKitTransient, u"Media:5"_qs)}, 1,
         after(2)},
        {"another category", {failure(after(1)), failure(after(2), Category::unknown)}, 1, after(2)},
        {"two equal failures in one list", {failure(after(1)), failure(after(2))}, 2, after(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the entry left by the previous case, so that each one counts from nothing.
        manager->updateRetryEntry(kAsset, AutoSyncRetryScopeKey::timeline(), ExportVariant::original, std::nullopt,
                                  std::nullopt);
        completeRun(c.failures);
        EXPECT_EQ(entry().attemptCount, c.attempts);
        EXPECT_EQ(entry().firstFailedAt, c.firstFailedAt);
    }
}

TEST_F(AutoSyncRetryTest, GateFollowsTheEntry)
{
    manager->attach(environment());
    EXPECT_TRUE(eligible(kNow)) << "no entry";
    // Three behaviours: no gate at all, a gate that time opens, and a gate that the passing of
    // time does not open.
    const std::tuple<Category, bool, bool> cases[] = {
        // category, eligible right away, eligible after the backoff
        {Category::resourceMissing, false, false},
        {Category::destinationUnavailable, true, true},
        {Category::destinationNoSpace, false, false},
        {Category::photoKitTransient, false, true},
        {Category::iCloudTransient, false, true},
    };
    for (const auto& [category, atOnce, later] : cases) {
        SCOPED_TRACE(toRawValue(category).toStdString());
        // Using the category as the signature makes each failure a new one, so the count restarts
        // and the wait is 30 seconds; a repeated failure would wait 120.
        completeRun({failure(kNow, category, toRawValue(category))});
        EXPECT_EQ(eligible(kNow), atOnce);
        // The limit is inclusive: 29.9 seconds is still too early, exactly 30 is enough.
        EXPECT_EQ(eligible(after(29.9)), atOnce);
        EXPECT_EQ(eligible(after(30)), later);
    }
    ExportPlacement album = timelinePlacement();
    // The id stays that of the timeline; changing the kind alone is enough to miss the entry.
    album.kind = ExportPlacement::Kind::album;
    EXPECT_TRUE(manager->isEligibleForAutoExport(kAsset, album, ExportVariant::original, kNow)) << "another placement";
}

TEST_F(AutoSyncRetryTest, UserRetryNeedsTheEntryItShows)
{
    attachEnabled();
    runToFirstExport();
    runner.finishRun(ExportRunResult::failed, {failure(kNow)});
    const RetryEntry shown = entry();
    // Stands for a list drawn before the entry changed: same key, other contents.
    RetryEntry stale = shown;
    stale.attemptCount = 7;
    // Compared as a whole below, so a refused retry may not leave behind a trigger or a new
    // schedule either.
    const State before = manager->reducerState();
    manager->updateRetryEntry(kAsset, AutoSyncRetryScopeKey::timeline(), ExportVariant::original, kDestinationA, stale);
    manager->updateRetryEntry(kAsset, AutoSyncRetryScopeKey::timeline(), ExportVariant::original, kDestinationB, shown);
    EXPECT_EQ(manager->reducerState(), before) << "a changed entry or another destination's list does nothing";

    manager->updateRetryEntry(kAsset, AutoSyncRetryScopeKey::timeline(), ExportVariant::original, kDestinationA, shown);
    EXPECT_TRUE(manager->currentRetryState().isEmpty());
    EXPECT_EQ(retryStore->load(kDestinationA), AutoSyncRetryState::empty());
    // The clock stands at 10 after the launch delay, and a retry asked for by the user adds no
    // delay of its own.
    EXPECT_EQ(manager->state(), AutoSyncState::scheduled(AutoSyncReason::userExportNow, after(10)));
}

// What waited for a writable destination with room is retried once it is so: as
// the destination tells, or as a run sees that wrote files without meeting either.
TEST_F(AutoSyncRetryTest, VersionsThatWaitedForAWritableDestinationWithRoomAreRetriedOnceItIs)
{
    attachEnabled();
    const auto failed = [](const char* asset, Category category) {
        ExportRunFailureDetail detail = failure(kNow, category, toRawValue(category));
        // Different assets give different keys; with the same one the three failures would share a
        // single entry.
        detail.assetId = QString::fromUtf8(asset);
        return detail;
    };
    const auto assets = [this] {
        QStringList waiting;
        for (const AutoSyncRetryState::Item& item : manager->currentRetryState().items())
            waiting.append(item.key.assetId);
        return waiting;
    };
    const QList<ExportRunFailureDetail> failures{failed("full", Category::destinationNoSpace),
                                                 failed("read-only", Category::destinationPermission),
                                                 failed("missing", Category::resourceMissing)};
    // The second pass continues from the first: the missing asset is still listed, and the
    // released versions have already led to a new schedule or run.
    for (const bool toldByTheDestination : {true, false}) {
        SCOPED_TRACE(toldByTheDestination);
        runToFirstExport();
        runner.finishRun(ExportRunResult::failed, failures);
        // The items come back ordered by asset, not in the order in which the failures were
        // reported.
        ASSERT_EQ(assets(), (QStringList{u"full"_qs, u"missing"_qs, u"read-only"_qs}));
        if (toldByTheDestination) {
            manager->releaseDestinationWaits(AutoSyncManager::kConditionsOfAWritableDestination);
        } else {
            // Files written while the disk is still full prove nothing.
            manager->dispatch(AutoSyncEvent::RunNowRequested{});
            runToFirstExport();
            // One file was written, but the run also met the full disk, so none of the three
            // entries is released.
            runner.finishRun(ExportRunResult::failed, {failures.first()}, 1);
            EXPECT_EQ(assets().size(), 3);
            manager->dispatch(AutoSyncEvent::RunNowRequested{});
            runToFirstExport();
            // One file written and no failure: this shows that the destination is writable and has
            // room. The missing resource depends on neither, so it keeps waiting.
            runner.finishRun(ExportRunResult::completed, {}, 1);
        }
        EXPECT_EQ(assets(), QStringList{u"missing"_qs});
        EXPECT_EQ(retryStore->load(kDestinationA), manager->currentRetryState());
        // And Auto Export goes at them again.
        EXPECT_TRUE(manager->state().kind == AutoSyncState::Kind::scheduled
                    || manager->state().kind == AutoSyncState::Kind::running)
            << int(manager->state().kind);
    }
}

// A coroutine of its own, because the parameter is copied into its frame. The lambda that calls it
// can then be an ordinary function with captures by reference.
Task<std::optional<qint64>> readRoom(std::optional<qint64> room)
{
    co_return room;
}

TEST_F(AutoSyncRetryTest, AFullDestinationIsReadAgainUntilRoomIsFreed)
{
    qint64 room = 10'000;
    int readings = 0;
    // Has to be set before attachEnabled(), which hands a copy of it to the manager.
    capacity = [&] {
        ++readings;
        return readRoom(room);
    };
    attachEnabled();
    runToFirstExport();
    runner.finishRun(ExportRunResult::failed, {failure(kNow, Category::destinationNoSpace, u"POSIX:28"_qs)});
    ASSERT_EQ(entry().category, Category::destinationNoSpace);
    settle();
    EXPECT_EQ(readings, 1) << "read when the wait begins";
    // The three values are computed once, from the initial 10'000. The reading of 6'000 becomes
    // the new low mark, and the third one lies above it by 4'000 plus half of the required amount,
    // which is still not enough.
    for (const qint64 stillFull : {room, room - 4'000, room + AutoSyncManager::kRoomFreedBytes / 2}) {
        room = stillFull;
        advance(AutoSyncManager::kRoomPollSeconds);
    }
    // One reading when the wait began and one for each of the three polls.
    EXPECT_EQ(readings, 4);
    EXPECT_EQ(runner.contexts.size(), 1) << "no room, no run";
    EXPECT_EQ(entry().category, Category::destinationNoSpace);

    // Exactly the required amount above the low mark of 6'000. Measured from the first reading of
    // 10'000 it would fall 4'000 short, so this also proves that the mark follows the readings
    // down.
    room = 6'000 + AutoSyncManager::kRoomFreedBytes;
    advance(AutoSyncManager::kRoomPollSeconds);
    EXPECT_TRUE(manager->currentRetryState().items().isEmpty());
    EXPECT_TRUE(manager->state().kind == AutoSyncState::Kind::scheduled
                || manager->state().kind == AutoSyncState::Kind::running)
        << int(manager->state().kind);
    // Ten more intervals without a reading show that polling ended together with the last entry
    // that waited for room.
    advance(10 * AutoSyncManager::kRoomPollSeconds);
    EXPECT_EQ(readings, 5) << "nothing waits for room any more";
}

TEST_F(AutoSyncRetryTest, UnreadableRetryFileIsMergedAtTheNextRunStart)
{
    // Saved while file access still works. This is the one replace attempt counted further down.
    retryStore->save(retryStateWith(kTimeline, u"older"_qs, kOriginal, transientEntry(after(-1))), kDestinationA);
    io->failFor(Operation::read, u"retryState.json"_qs, EIO);
    // Only the scopes are stored, not the switch, so no automatic run starts before setEnabled()
    // below.
    scopes.persist(timelineOnly());
    manager->attach(environment());
    EXPECT_TRUE(logged(u"Retry metadata recovery pending"_qs));
    completeRun({failure(kNow, Category::resourceMissing)});
    EXPECT_EQ(entry().category, Category::resourceMissing) << "published from memory";
    EXPECT_EQ(io->replaceAttempts.value(u"retryState.json"_qs), 1) << "the unread file is not written over";

    io->clear();
    manager->setEnabled(true);
    // The start of this run is the moment at which the file is read again and joined with the
    // entries held in memory.
    advance(10);
    const AutoSyncRetryState merged = retryStore->load(kDestinationA);
    // The older entry from the file and the new one from memory have different assets, so both
    // remain.
    EXPECT_EQ(merged.size(), 2);
    EXPECT_EQ(manager->currentRetryState(), merged);
}

TEST_F(AutoSyncRetryTest, UndecodableRetryFileIsReplacedAtTheSwitch)
{
    writeFile(kDestinationA, u"retryState.json"_qs, "{ broken");
    manager->attach(environment());
    EXPECT_EQ(retryStore->load(kDestinationA), AutoSyncRetryState::empty());
    // The broken file is kept under another name, so its bytes are not lost when the list starts
    // out empty.
    EXPECT_EQ(QDir(base + u'/' + kDestinationA).entryList({u"retryState.json.corrupt-*"_qs}, QDir::Files).size(), 1);
}

TEST_F(AutoSyncRetryTest, SwitchLoadsPendingWorkBeforeTheReducerHearsOfIt)
{
    // Written straight through the stores: the manager has heard nothing of B until the switch
    // makes it load these files.
    dirtyStore->save(dirtyTimeline(), kDestinationB);
    retryStore->save(retryStateWith(kTimeline, kAsset, kOriginal, transientEntry(after(60))), kDestinationB);
    attachEnabled();
    std::optional<QString> destinationWhenPublished;
    bool dirtyKnown = false;
    // The slot runs inside the emission, so it sees the reducer exactly as it stands when the list
    // is published.
    QObject::connect(manager.get(), &AutoSyncManager::currentRetryStateChanged, [&] {
        destinationWhenPublished = manager->reducerState().destination.stableId;
        dirtyKnown = manager->reducerState().dirtyStateByDestination.contains(kDestinationB);
    });
    destination.snapshot.set(availableDestination(kDestinationB));
    // The list of B is published while the reducer still names A, and B's dirty state is already
    // in place. Evaluating the new destination first would decide without its pending work.
    EXPECT_EQ(destinationWhenPublished, kDestinationA);
    EXPECT_TRUE(dirtyKnown);
    EXPECT_EQ(manager->reducerState().destination.stableId, kDestinationB);
    // Taken from B's stored entry, which proves that the loaded list reached the reducer before
    // the timer was chosen.
    EXPECT_EQ(manager->reducerState().retryTimerFireAt, after(60));

    // Without a destination there is no list to show, so the published values are emptied.
    destination.snapshot.set(DestinationSnapshot::empty());
    EXPECT_TRUE(manager->currentRetryState().isEmpty());
    EXPECT_FALSE(manager->lastRunSummary());
}

// The destination can change while a completion's effects are carried out (here
// from a view of the run summary): A's failures still belong to A's list only.
TEST_F(AutoSyncRetryTest, FailuresOfAnotherDestinationStayInItsList)
{
    const AutoSyncRetryState listOfB = retryStateWith(kTimeline, u"asset-of-b"_qs, kOriginal, transientEntry(after(60)));
    retryStore->save(listOfB, kDestinationB);
    attachEnabled();
    runToFirstExport();
    // Switches to B from within the completion of A's run, between the summary and whatever is
    // still to be carried out for it.
    QObject::connect(manager.get(), &AutoSyncManager::lastRunSummaryChanged, [this] {
        destination.snapshot.set(availableDestination(kDestinationB));
    });
    runner.finishRun(ExportRunResult::failed, {failure(kNow)});

    // A first failure at kNow waits 30 seconds, hence this entry.
    const AutoSyncRetryState listOfA = retryStateWith(kTimeline, kAsset, kOriginal, transientEntry(after(30)));
    EXPECT_EQ(retryStore->load(kDestinationA), listOfA);
    EXPECT_EQ(retryStore->load(kDestinationB), listOfB);
    EXPECT_EQ(manager->reducerState().destination.stableId, kDestinationB);
    EXPECT_EQ(manager->currentRetryState(), listOfB);
    EXPECT_EQ(manager->reducerState().retryStateByDestination.value(kDestinationA), listOfA);
    // B's list is the one from its file, with nothing of A's added.
    EXPECT_EQ(manager->reducerState().retryStateByDestination.value(kDestinationB), listOfB);
}

TEST_F(AutoSyncRetryTest, UnreadableDirtyFileAsksForAFullReconciliationUntilItIsWritten)
{
    // An unreadable file also refuses every write over it.
    io->failFor(Operation::read, u"B/dirtyState.json"_qs, EIO);
    attachEnabled();
    // Each failed attempt to write leaves one log line, so counting the lines counts the attempts.
    const auto failedWrites = [] {
        qsizetype count = 0;
        for (const LogEntry& entry : Logger::recentEntries())
            count += entry.message.contains(u"Failed to persist dirty state for B"_qs);
        return count;
    };
    destination.snapshot.set(availableDestination(kDestinationB));
    const AutoSyncDirtyState dirty = manager->reducerState().dirtyStateByDestination[kDestinationB];
    // Unselected scopes are checked too: what the file held is unknown, so every scope has to
    // count as changed.
    for (const AutoExportLibraryScope scope : allAutoExportLibraryScopes())
        EXPECT_TRUE(dirty.state(scope).pendingFullReconciliation) << toRawValue(scope).toStdString();
    EXPECT_TRUE(logged(u"Dirty metadata could not be loaded; retaining full reconciliation"_qs));
    EXPECT_EQ(failedWrites(), 1) << "written at once";

    // Three seconds is the delay after a newly selected destination.
    advance(3);
    ASSERT_EQ(runner.contexts.size(), 1);
    EXPECT_EQ(failedWrites(), 2) << "and at the run's start";

    io->clear();
    // The run has to fail, since a completed one could clear the dirty state that the next start
    // is meant to write.
    runner.finishRun(ExportRunResult::failed);
    manager->dispatch(AutoSyncEvent::RunNowRequested{});
    // A requested run has no delay, so settling is enough to start it.
    settle();
    ASSERT_EQ(runner.contexts.size(), 2);
    EXPECT_EQ(dirtyStore->load(kDestinationB), dirty);
    // Taken after the write went through; the next run start must leave this number as it is.
    const int writes = io->replaceAttempts.value(u"dirtyState.json"_qs);

    runner.finishRun(ExportRunResult::failed);
    manager->dispatch(AutoSyncEvent::RunNowRequested{});
    settle();
    EXPECT_EQ(runner.contexts.size(), 3);
    EXPECT_EQ(io->replaceAttempts.value(u"dirtyState.json"_qs), writes) << "not written again once it succeeded";
}

TEST_F(AutoSyncRetryTest, NewManagerReloadsTheThreeFiles)
{
    attachEnabled();
    runToFirstExport();
    // Arrives while the run is still waiting, so there is dirty state that the failed run leaves
    // in place for the new manager to load.
    changes.send(PhotoLibraryPersistentChangeEvent{{u"new"_qs}, {}, {}, false, kNow});
    runner.finishRun(ExportRunResult::failed, {failure(after(10))});
    const State before = manager->reducerState();
    const AutoSyncRetryState retries = manager->currentRetryState();
    const std::optional<ExportRunSummary> summary = manager->lastRunSummary();
    // Without these two checks the comparisons below could pass by matching nothing with nothing.
    ASSERT_TRUE(summary);
    ASSERT_FALSE(retries.isEmpty());

    // The new manager is constructed before the assignment destroys the old one; it reads no files
    // until it is attached.
    manager = std::make_unique<AutoSyncManager>();
    manager->attach(environment());
    EXPECT_EQ(manager->lastRunSummary(), summary);
    EXPECT_EQ(manager->currentRetryState(), retries);
    // Schedules and run state are not in the files, so only the dirty state is compared, not the
    // whole reducer state.
    EXPECT_EQ(manager->reducerState().dirtyStateByDestination[kDestinationA],
              before.dirtyStateByDestination[kDestinationA]);
}

} // namespace
} // namespace lv::test
