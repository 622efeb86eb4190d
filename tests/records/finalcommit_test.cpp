/*
 * Exercises final commits, which are opened while the store is ready and completed after it may
 * have switched, reloaded, failed or been destroyed. openFinalCommit() yields a context tied to
 * the current destination, finalCommitActions() yields one action for the live store and one for
 * that context, and completion receives both with the committed name. FinalCommitTest follows one
 * commit and FinalCommitGroupTest several in one call. Results are checked in the store's memory
 * and, through a fresh store, in the destination's files.
 */
#include "exportrecordstorefixture.h"

#include "persistence/recordstore/recordpersistenceunavailable.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"

#include <atomic>
#include <future>

namespace lv::test {
namespace {

// An original in 2024/05 without a subfolder; the last field says that it does not stand in for an
// unavailable edit.
const ExportRecordStore::CommittedVariant kCommitted{u"P1"_qs, ExportVariant::original, 2024, 5, u"2024/05/"_qs,
                                                      std::nullopt, false};

// One variant's final commit as the pipeline runs it: opened while the store
// is ready, completed with the committed name after something happened.
class FinalCommitTest : public ExportRecordStoreTest {
protected:
    void open(const ExportRecordStore::CommittedVariant& committed = kCommitted)
    {
        // Context and actions are both taken before the test disturbs the store, so the later
        // completion works with what was current at opening. A further open() replaces them.
        context = store->openFinalCommit();
        actions = store->finalCommitActions(committed, context);
    }
    // An empty name means that nothing was committed.
    void complete(const std::optional<QString>& name = u"IMG_0001.HEIC"_qs)
    {
        run(store->completeFinalCommit(name, context, actions.first, actions.second));
        settle();
    }
    // The committed variant as the files of the destination hold it, exactly once.
    void expectRecordedOnDisk(const QString& destinationId)
    {
        // value() gives a default record for an absent asset, so a lost commit fails the checks
        // below instead of crashing the test.
        const ExportRecord recorded = reloaded(destinationId).value(u"P1"_qs);
        EXPECT_EQ(recorded.year, 2024);
        EXPECT_EQ(recorded.variants.value(ExportVariant::original).filename, u"IMG_0001.HEIC"_qs);
        EXPECT_EQ(recorded.variants.value(ExportVariant::original).status, ExportStatus::done);
        EXPECT_EQ(recorded.variants.value(ExportVariant::original).exportDate, clock->now());
        // At most one rather than exactly one: after a retry or a reset the record may sit in the
        // snapshot, with the log empty.
        EXPECT_LE(contents(logPath(destinationId)).count("IMG_0001.HEIC"), 1);
    }

    std::shared_ptr<ExportRecordStore::Context> context;
    std::pair<ExportRecordStore::CommitAction, ExportRecordStore::CommitAction> actions;
};

TEST_F(FinalCommitTest, OpeningNeedsAReadyStore)
{
    // No destination has been configured yet, so there is nothing a context could be tied to.
    EXPECT_THROW(store->openFinalCommit(), RecordPersistenceUnavailable);
    configureAndSettle(u"A"_qs);
    EXPECT_NO_THROW(open());
}

TEST_F(FinalCommitTest, ReadyStoreRecordsTheCommitInItsHistory)
{
    configureAndSettle(u"A"_qs);
    open();
    complete();
    EXPECT_EQ(store->record(u"P1"_qs)->variants.value(ExportVariant::original).filename, u"IMG_0001.HEIC"_qs);
    EXPECT_EQ(logLines(logPath(u"A"_qs)), 1);
    EXPECT_TRUE(store->openFinalCommits().isEmpty());
    expectRecordedOnDisk(u"A"_qs);
}

TEST_F(FinalCommitTest, CommitAfterSwitchingAwayGoesToThePinnedDestination)
{
    configureAndSettle(u"A"_qs);
    // An earlier record in A, to show that the late commit adds to the history there and does not
    // replace it.
    upsert(photo(u"Other"_qs));
    open();
    configureAndSettle(u"B"_qs);
    complete();

    // B is the live destination now and must get the commit neither in memory nor in its log.
    EXPECT_TRUE(store->storedRecords().isEmpty());
    EXPECT_EQ(logLines(logPath(u"B"_qs)), 0);
    const auto history = reloaded(u"A"_qs);
    EXPECT_TRUE(history.contains(u"Other"_qs));
    expectRecordedOnDisk(u"A"_qs);

    // Returning to A loads the late commit like any other record.
    configureAndSettle(u"A"_qs);
    EXPECT_TRUE(store->record(u"P1"_qs));
}

// What the old destination's retained context records is what the live store
// records for the same commit, down to the subfolder and the edited fallback.
TEST_F(FinalCommitTest, CommitAfterSwitchingAwayKeepsEveryFieldOfItsOutcome)
{
    using Committed = ExportRecordStore::CommittedVariant;
    const struct {
        const char* name;
        Committed committed;
        QString filename;
    } cases[] = {
        {"original", kCommitted, u"IMG_0001.HEIC"_qs},
        {"original standing in for the edit", {u"P2"_qs, ExportVariant::original, 2024, 5, u"2024/05/"_qs,
                                               std::nullopt, true},
         u"IMG_0002_orig.HEIC"_qs},
        {"Live Photo video", {u"P3"_qs, ExportVariant::originalPairedVideo, 2024, 6, u"2024/06/"_qs, u"videos"_qs,
                              false},
         u"IMG_0003.MOV"_qs},
        {"video", {u"P4"_qs, ExportVariant::original, 2023, 12, u"2023/12/"_qs, u"videos"_qs, false},
         u"IMG_0004.MOV"_qs},
    };
    // Each case runs twice: into "Live" with no switch, and into A while B is current. The
    // destinations are reused across cases, so every case has its own asset id and looks up only
    // its own record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configureAndSettle(u"Live"_qs);
        open(c.committed);
        complete(c.filename);
        configureAndSettle(u"A"_qs);
        open(c.committed);
        configureAndSettle(u"B"_qs);
        complete(c.filename);

        const ExportRecord live = reloaded(u"Live"_qs).value(c.committed.assetId);
        const ExportRecord retained = reloaded(u"A"_qs).value(c.committed.assetId);
        // Equality alone would also hold if both paths lost the same field, so the fields are
        // compared with the input as well.
        EXPECT_EQ(retained, live);
        EXPECT_EQ(retained.year, c.committed.year);
        EXPECT_EQ(retained.month, c.committed.month);
        EXPECT_EQ(retained.relPath, c.committed.relPath);
        const ExportVariantRecord done = retained.variants.value(c.committed.variant);
        EXPECT_EQ(done.filename, c.filename);
        EXPECT_EQ(done.status, ExportStatus::done);
        EXPECT_EQ(done.subfolder, c.committed.subfolder);
        // Only P2 has an edited entry; for the others value() gives a default record, whose reason
        // is empty.
        EXPECT_EQ(retained.variants.value(ExportVariant::edited).reason,
                  c.committed.originalBackedUpForEdited
                      ? std::optional(ExportVariantReason::editedUnavailableOriginalBackedUp())
                      : std::nullopt);
    }
}

TEST_F(FinalCommitTest, CommitWhileTheSameDestinationLoadsIsRecordedAfterTheLoad)
{
    // Written before A is first opened, so Q comes from the snapshot while P1 can come only from
    // the commit.
    write(snapshotPath(u"A"_qs), QByteArray(R"({"Q":{"id":"Q","year":2024,"month":5,"relPath":"2024/05/",)"
                                            R"("variants":{"original":{"filename":"Q.HEIC","status":"done"}}}})"));
    configureAndSettle(u"A"_qs);
    open();
    // Configuring the same destination again starts a new load, while the open commit still holds
    // the context from the previous one.
    store->configure(u"A"_qs);
    // Makes sure the commit really arrives during the load; in a ready store the test would show
    // nothing new.
    ASSERT_EQ(store->state(), RecordStoreState::loading);
    complete();
    settleStore();

    EXPECT_EQ(store->state(), RecordStoreState::ready);
    EXPECT_TRUE(store->record(u"Q"_qs));
    EXPECT_TRUE(store->record(u"P1"_qs));
    // Q.HEIC from the snapshot and IMG_0001.HEIC from the commit, each counted once. One would
    // mean that either the load or the commit was lost.
    EXPECT_EQ(store->monthCounters(2024, 5).originalDoneAtNaturalStem, 2);
    // The reading store sees only the files, so the line has to be written first.
    run(store->flushRecords());
    expectRecordedOnDisk(u"A"_qs);
}

TEST_F(FinalCommitTest, CommitIntoACorruptHistoryWaitsForTheReset)
{
    configureAndSettle(u"A"_qs);
    open();
    // The file is damaged after the commit was opened, so the reload fails while the context is
    // still outstanding.
    write(snapshotPath(u"A"_qs), "not json");
    configureAndSettle(u"A"_qs);
    ASSERT_EQ(store->state(), RecordStoreState::failed);
    complete();
    // A failed store does not show the commit; it is held until there is a usable history to add
    // it to.
    EXPECT_TRUE(store->storedRecords().isEmpty());

    run(store->resetHistory({}));
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    // The reset empties the history and then takes in the held commit, so P1 is the only record.
    EXPECT_EQ(store->storedRecords().keys(), QStringList{u"P1"_qs});
    run(store->flushRecords());
    expectRecordedOnDisk(u"A"_qs);
}

TEST_F(FinalCommitTest, FailedFlushKeepsTheCommitAsUnsavedProgress)
{
    configureAndSettle(u"A"_qs);
    open();
    logIO->appendErrno = ENOSPC;
    // The write error does not come out of the completion, or run() would throw here; it shows in
    // the store's state.
    complete();
    EXPECT_EQ(store->state(), RecordStoreState::persistenceFailed);
    EXPECT_EQ(store->persistenceError(), describeError(Error::posix(ENOSPC, {}, logPath(u"A"_qs))));
    EXPECT_TRUE(store->pendingRecovery().contains(u"A"_qs));

    // Leaving and returning drops the original error text but not the unsaved records: A comes
    // back as unsaved, with P1 still in memory.
    configureAndSettle(u"B"_qs);
    configureAndSettle(u"A"_qs);
    EXPECT_EQ(store->state(), RecordStoreState::persistenceFailed);
    EXPECT_EQ(store->persistenceError(), u"Progress from this destination still needs to be saved."_qs);
    EXPECT_TRUE(store->record(u"P1"_qs));

    logIO->appendErrno = 0;
    run(store->retrySaving());
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    expectRecordedOnDisk(u"A"_qs);
}

// The store goes while a commit's done line is on its way to the log, as when the
// export shuts down during a group's barrier: the commit resumes after that and ends
// with a cancellation without touching the store; the line itself was written.
TEST_F(FinalCommitTest, AStoreDestroyedWhileItsDoneLineIsWrittenIsNotTouchedOnResuming)
{
    configureAndSettle(u"A"_qs);
    open();
    // Holds the append in progress until the test releases it, so the store can be destroyed at
    // exactly that point.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the append hook sets it away from the main thread, which polls it below.
    std::atomic<bool> writing = false;
    logIO->beforeAppend = [released, &writing] {
        writing = true;
        // Wakes the test's wait, which sleeps until an event comes.
        postToMainThread([] {});
        released.wait();
    };
    const TaskHandle<void> completing = spawn([this] {
        return store->completeFinalCommit(u"IMG_0001.HEIC"_qs, context, actions.first, actions.second);
    });
    // The append must have begun before the store goes, otherwise the line might never be written
    // and the last check would fail.
    ASSERT_TRUE(detail::spinUntil([&writing] { return writing.load(); }, QDeadlineTimer(defaultRunDeadline)));
    // The store is destroyed before the release, so the commit cannot resume while it still
    // exists. The destructor has to return with the append still blocked; waiting for it would
    // hang the test.
    store.reset();
    release.set_value();

    EXPECT_THROW(run(completing.value()), CancellationError);
    // The hook refers to a local of this test, while logIO belongs to the fixture and outlives it.
    logIO->beforeAppend = nullptr;
    expectRecordedOnDisk(u"A"_qs);
}

TEST_F(FinalCommitTest, NothingCommittedClosesTheContextAndRecordsNothing)
{
    configureAndSettle(u"A"_qs);
    open();
    complete(std::nullopt);
    // The context must be closed even without a result, or the commit would stay listed as open.
    EXPECT_TRUE(store->openFinalCommits().isEmpty());
    EXPECT_TRUE(store->storedRecords().isEmpty());
    EXPECT_EQ(logLines(logPath(u"A"_qs)), 0);
}

TEST_F(FinalCommitTest, OriginalBackedUpForEditedRecordsTheFallback)
{
    configureAndSettle(u"A"_qs);
    context = store->openFinalCommit();
    ExportRecordStore::CommittedVariant committed = kCommitted;
    committed.originalBackedUpForEdited = true;
    actions = store->finalCommitActions(committed, context);
    complete(u"IMG_0001_orig.HEIC"_qs);

    const ExportRecord stored = *store->record(u"P1"_qs);
    const ExportVariantRecord edited = stored.variants.value(ExportVariant::edited);
    EXPECT_EQ(edited.status, ExportStatus::failed);
    EXPECT_EQ(edited.reason, ExportVariantReason::editedUnavailableOriginalBackedUp());
    EXPECT_EQ(edited.lastError, u"Edited resource unavailable; original backed up as _orig"_qs);
    // Both entries come from one commit and carry the same time.
    EXPECT_EQ(edited.exportDate, stored.variants.value(ExportVariant::original).exportDate);
    // One commit writes two lines here, the original as done and the edit as failed.
    EXPECT_EQ(logLines(logPath(u"A"_qs)), 2);
    // The month counts the asset as covered by the fallback, and the _orig file does not count as
    // an original at its natural stem.
    EXPECT_EQ(store->monthCounters(2024, 5).editedFallbackCovered, 1);
    EXPECT_EQ(store->monthCounters(2024, 5).originalDoneAtNaturalStem, 0);
}

// Several commits open at once, as a group of versions is committed together.
class FinalCommitGroupTest : public ExportRecordStoreTest {
protected:
    static ExportRecordStore::CommittedVariant committed(const QString& assetId, ExportVariant variant)
    {
        return {assetId, variant, 2024, 5, u"2024/05/"_qs, std::nullopt, false};
    }
    // Bundles what completion needs. The name is fixed here already but matters only when the
    // group is completed.
    ExportRecordStore::FinalCompletion open(const ExportRecordStore::CommittedVariant& variant,
                                            std::optional<QString> name)
    {
        const auto context = store->openFinalCommit();
        // The order matters: the first action is for the live store, the second for the retained
        // context.
        auto [toStore, toContext] = store->finalCommitActions(variant, context);
        return {std::move(name), context, std::move(toStore), std::move(toContext)};
    }
    QList<ExportRecordStore::FinalCompletion> openThree()
    {
        // Two variants of P1 and one of P2, so a group holds both a repeated asset and a separate
        // one. The braces evaluate in order, so the commits are opened in the order listed.
        return {open(committed(u"P1"_qs, ExportVariant::original), u"IMG_0001.HEIC"_qs),
                open(committed(u"P1"_qs, ExportVariant::originalPairedVideo), u"IMG_0001.MOV"_qs),
                open(committed(u"P2"_qs, ExportVariant::original), u"IMG_0002.HEIC"_qs)};
    }
    void completeTogether(QList<ExportRecordStore::FinalCompletion> completions)
    {
        run(store->completeFinalCommits(std::move(completions)));
        settle();
    }
    // Every version of openThree() done under its name in the destination's files.
    void expectAllThreeOnDisk(const QString& destinationId)
    {
        const auto history = reloaded(destinationId);
        const auto doneAs = [&](const QString& assetId, ExportVariant variant) {
            const ExportVariantRecord recorded = history.value(assetId).variants.value(variant);
            // An entry that is not done yields an empty name, so a wrong status fails the name
            // comparison too.
            return recorded.status == ExportStatus::done ? recorded.filename : QString();
        };
        EXPECT_EQ(doneAs(u"P1"_qs, ExportVariant::original), u"IMG_0001.HEIC"_qs);
        EXPECT_EQ(doneAs(u"P1"_qs, ExportVariant::originalPairedVideo), u"IMG_0001.MOV"_qs);
        EXPECT_EQ(doneAs(u"P2"_qs, ExportVariant::original), u"IMG_0002.HEIC"_qs);
    }
};

TEST_F(FinalCommitGroupTest, AGroupIsRecordedWithOneWriteAndClosesEveryCommit)
{
    configureAndSettle(u"A"_qs);
    auto group = openThree();
    // A commit without a result sits between the two variants of P1, so passing over it must not
    // disturb its neighbours.
    group.insert(1, open(committed(u"P3"_qs, ExportVariant::original), std::nullopt));
    EXPECT_EQ(store->openFinalCommits().size(), 4);
    // The counter covers everything the fake has appended so far, so only the difference belongs
    // to the group.
    const int appendsBefore = logIO->appends;

    completeTogether(group);

    EXPECT_EQ(logIO->appends - appendsBefore, 1);
    // Four commits were closed, but only the three with a name left a line.
    EXPECT_EQ(logLines(logPath(u"A"_qs)), 3);
    EXPECT_TRUE(store->openFinalCommits().isEmpty());
    EXPECT_FALSE(store->record(u"P3"_qs));
    EXPECT_EQ(store->record(u"P1"_qs)->variants.size(), 2);
    expectAllThreeOnDisk(u"A"_qs);
}

// Commits of one destination left behind by a switch share the history they
// retain: the second upsert of an asset must not drop the first one's variant.
TEST_F(FinalCommitGroupTest, CommitsLeftBehindByASwitchAllReachThePinnedDestination)
{
    // Each way of completing has its own pinned destination; with a shared one the second run
    // would find the first run's records and pass without writing.
    const struct {
        const char* name;
        QString pinned;
        bool together;
    } cases[] = {{"one by one", u"A1"_qs, false}, {"together", u"A2"_qs, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configureAndSettle(c.pinned);
        const auto group = openThree();
        // Switches while all three commits are open, so their results must go to the pinned
        // destination.
        configureAndSettle(u"B"_qs);
        if (c.together) {
            completeTogether(group);
        } else {
            for (const auto& completion : group)
                completeTogether({completion});
        }
        EXPECT_TRUE(store->storedRecords().isEmpty());
        EXPECT_TRUE(store->openFinalCommits().isEmpty());
        expectAllThreeOnDisk(c.pinned);
    }
}

TEST_F(FinalCommitGroupTest, AFailedWriteKeepsTheWholeGroupAsUnsavedProgress)
{
    configureAndSettle(u"A"_qs);
    const auto group = openThree();
    logIO->appendErrno = ENOSPC;
    completeTogether(group);

    EXPECT_EQ(store->state(), RecordStoreState::persistenceFailed);
    EXPECT_TRUE(store->openFinalCommits().isEmpty());
    // The failed write left no line of the group behind, while memory below holds all of it.
    EXPECT_EQ(logLines(logPath(u"A"_qs)), 0);
    EXPECT_EQ(store->record(u"P1"_qs)->variants.size(), 2);
    EXPECT_TRUE(store->record(u"P2"_qs));

    logIO->appendErrno = 0;
    run(store->retrySaving());
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    // The retry must save every member of the group, not just the one whose write was reported.
    expectAllThreeOnDisk(u"A"_qs);
}

} // namespace
} // namespace lv::test
