/*
 * Covers how the store saves its history and recovers when that fails: retrying, resetting,
 * checkpointing the log into the snapshot, and flushing. Each operation belongs to a state:
 * retrySaving() acts in persistenceFailed, resetHistory() in failed, and checkpoints and flushes
 * need ready. Faults come from the log fake's errno switches and the step injector, and the tests
 * then compare state, memory and files.
 */
#include "exportrecordstorefixture.h"

#include <QDir>

#include <future>
#include <QRegularExpression>

namespace lv::test {
namespace {

TEST_F(ExportRecordStoreTest, RetryWritesExactlyTheRecordsInMemory)
{
    configureAndSettle(u"A"_qs);
    upsert(photo(u"P1"_qs));
    // The fake's switches are changed only while the I/O queue is idle.
    run(store->flushRecords());
    logIO->appendErrno = EIO;
    upsert(photo(u"P2"_qs));
    flushReportingFailure();
    ASSERT_EQ(store->state(), RecordStoreState::persistenceFailed);
    EXPECT_EQ(store->persistenceError(), describeError(Error::posix(EIO, {}, logPath(u"A"_qs))));
    // A store that cannot save still accepts changes in memory, and the retry has to include them.
    upsert(photo(u"P3"_qs, 2023, 2));
    EXPECT_TRUE(store->record(u"P3"_qs));

    // failAt is a position in the running step count: with 4 steps taken, 5 stops the very next
    // one.
    injector->failAt = injector->steps + 1;
    run(store->retrySaving());
    EXPECT_EQ(store->state(), RecordStoreState::persistenceFailed);
    EXPECT_EQ(store->persistenceError(), describeError(Error::posix(EIO, u"stopped"_qs)));
    EXPECT_TRUE(store->hasUnsavedChanges());

    // The count has passed failAt, so the steps succeed now. appendErrno is still EIO, which shows
    // that the retry does not depend on appending to the log.
    run(store->retrySaving());
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    EXPECT_FALSE(store->persistenceError());
    EXPECT_FALSE(store->hasUnsavedChanges());
    // The records are all in the snapshot now, so no log lines are left to replay.
    EXPECT_TRUE(contents(logPath(u"A"_qs)).isEmpty());
    EXPECT_EQ(reloaded(u"A"_qs), store->storedRecords());
    EXPECT_EQ(store->storedRecords().size(), 3);
}

TEST_F(ExportRecordStoreTest, RetryAfterAnUnreadableHistoryReloads)
{
    write(snapshotPath(u"A"_qs), R"({"P1":{"id":"P1","year":2024,"month":5,"relPath":"2024/05/","variants":{}}})");
    // The content is sound and only reading the log fails, which gives persistenceFailed rather
    // than the failed state of damaged content.
    logIO->readErrno.insert(logPath(u"A"_qs), EIO);
    configureAndSettle(u"A"_qs);
    ASSERT_EQ(store->state(), RecordStoreState::persistenceFailed);

    logIO->readErrno.clear();
    // Nothing is waiting to be written here, so the retry loads the files again.
    run(store->retrySaving());
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    EXPECT_TRUE(store->record(u"P1"_qs));
}

TEST_F(ExportRecordStoreTest, RetryAndResetDoNothingInOtherStates)
{
    configureAndSettle(u"A"_qs);
    upsert(photo(u"P1"_qs));
    run(store->flushRecords());
    int resets = 0;
    run(store->retrySaving());
    run(store->resetHistory([&] { ++resets; }));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    // No snapshot and one log line: neither call rewrote the files of a ready store.
    EXPECT_FALSE(QFile::exists(snapshotPath(u"A"_qs)));
    EXPECT_EQ(logLines(logPath(u"A"_qs)), 1);
}

TEST_F(ExportRecordStoreTest, ResetSetsTheBrokenFilesAsideAndStartsEmpty)
{
    // Valid JSON, but the record is a number instead of an object, which is enough to make the
    // history unusable.
    write(snapshotPath(u"A"_qs), "{\"P1\": 7}");
    write(logPath(u"A"_qs), R"({"op":"delete","id":"P1"})"
                            "\n");
    configureAndSettle(u"A"_qs);
    ASSERT_EQ(store->state(), RecordStoreState::failed);

    int resets = 0;
    run(store->resetHistory([&] { ++resets; }));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    EXPECT_TRUE(store->storedRecords().isEmpty());
    EXPECT_EQ(contents(snapshotPath(u"A"_qs)), "{}");
    EXPECT_TRUE(contents(logPath(u"A"_qs)).isEmpty());
    // Sorted by name, so the snapshot's copy comes before the log's, whose name is the same with
    // .jsonl added.
    const QStringList aside =
        QDir(folder(u"A"_qs)).entryList({QStringLiteral("export-records.broken-*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 2);
    EXPECT_TRUE(QRegularExpression(u"^export-records\\.broken-\\d{8}T\\d{6}$"_qs).match(aside[0]).hasMatch());
    EXPECT_EQ(aside[1], aside[0] + u".jsonl"_qs);
    // The old contents are kept unchanged under the new names.
    EXPECT_EQ(contents(folder(u"A"_qs) + u'/' + aside[0]), "{\"P1\": 7}");
    EXPECT_EQ(logLines(folder(u"A"_qs) + u'/' + aside[1]), 1);
}

TEST_F(ExportRecordStoreTest, ResetThatCannotWriteStaysFailed)
{
    write(snapshotPath(u"A"_qs), "broken");
    configureAndSettle(u"A"_qs);
    // Stops the first checkpoint step, so the reset cannot write its empty history; the callback
    // must then not run.
    injector->failAt = 1;
    int resets = 0;
    run(store->resetHistory([&] { ++resets; }));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(store->state(), RecordStoreState::failed);
    EXPECT_EQ(messagesStartingWith(u"History reset failed:"_qs), 1);
}

TEST_F(ExportRecordStoreTest, CheckpointCompactsTheLogOfTheRecordsInMemory)
{
    configureAndSettle(u"A"_qs);
    upsert(photo(u"P1"_qs));
    upsert(photo(u"P2"_qs));
    // Two log lines are far below the thresholds, so the checkpoint has to be forced.
    run(store->checkpointIfNeeded(true).value());
    EXPECT_TRUE(contents(logPath(u"A"_qs)).isEmpty());
    EXPECT_EQ(store->recordFile()->replayOperationCount(), 0);
    EXPECT_EQ(reloaded(u"A"_qs), store->storedRecords());
}

// Replay counters and the force flag go in; due is whether a checkpoint should start.
struct PolicyCase {
    qint64 operations;
    qint64 bytes;
    bool force;
    bool due;
};

class CheckpointPolicyTest : public ExportRecordStoreTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(CheckpointPolicyTest, IsDueByTheReplayCounters)
{
    configureAndSettle(u"A"_qs);
    // Sets the counters directly, which spares writing thousands of lines to reach a threshold.
    store->recordFile()->setReplayOperationCount(GetParam().operations);
    store->recordFile()->setReplayBytes(GetParam().bytes);
    // An invalid handle means that no checkpoint was started.
    const TaskHandle<void> task = store->checkpointIfNeeded(GetParam().force);
    EXPECT_EQ(task.isValid(), GetParam().due);
    if (task.isValid())
        run(task.value());
    settle();
}

// Either counter is enough by itself: 1000 operations or 3,000,000 bytes, while one less of both
// is not due. Force lowers the limit to a single operation or byte, but with both at zero there is
// nothing to compact.
INSTANTIATE_TEST_SUITE_P(Thresholds, CheckpointPolicyTest,
                         ::testing::Values(PolicyCase{999, 2'999'999, false, false},
                                           PolicyCase{1000, 0, false, true}, PolicyCase{0, 3'000'000, false, true},
                                           PolicyCase{0, 0, true, false}, PolicyCase{1, 0, true, true},
                                           PolicyCase{0, 1, true, true}));

TEST_F(ExportRecordStoreTest, NoCheckpointOutsideReady)
{
    // Even force does not start a checkpoint before a destination is configured.
    EXPECT_FALSE(store->checkpointIfNeeded(true).isValid());
    write(snapshotPath(u"A"_qs), "broken");
    configureAndSettle(u"A"_qs);
    // Well above the threshold of 1000, so only the failed state can be what prevents the
    // checkpoint.
    store->recordFile()->setReplayOperationCount(5000);
    EXPECT_FALSE(store->checkpointIfNeeded(false).isValid());
}

// A flush waits for the I/O queue only for lines not yet written; one still waiting when the
// store is asked to switch fails, the store being no longer ready.
TEST_F(ExportRecordStoreTest, AFlushWaitsOnlyForUnwrittenLinesAndFailsOnceTheStoreIsSwitching)
{
    EXPECT_THROW(run(store->flushRecords()), RecordPersistenceUnavailable);
    configureAndSettle(u"A"_qs);
    std::promise<void> release;
    // Blocks the I/O queue until the release, so a flush that waits for it cannot finish.
    store->ioQueue()->async([held = release.get_future().share()] { held.wait(); });
    // No line is unwritten yet, so this must return although the queue is blocked; otherwise the
    // test would hang.
    run(store->flushRecords());

    upsert(photo(u"P1"_qs));
    auto flushing = spawn([this] { return store->flushRecords(); });
    spawn([this, &release]() -> Task<void> {
        // The switch comes before the release, so the store has already left ready when the
        // waiting flush can go on.
        store->configure(u"B"_qs);
        release.set_value();
        co_return;
    });
    EXPECT_THROW(run(flushing.value()), RecordPersistenceUnavailable);
    // Lets the load of B finish before the fixture is torn down.
    settleStore();
}

TEST_F(ExportRecordStoreTest, AWriteFailureOfAFileNoLongerOpenChangesNothing)
{
    configureAndSettle(u"A"_qs);
    logIO->appendErrno = EIO;
    upsert(photo(u"P1"_qs));
    // No wait between the upsert and the switch, so A's failed append can be reported when A is no
    // longer open. It must not mark B as failed.
    configureAndSettle(u"B"_qs);
    settle();
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    EXPECT_FALSE(store->persistenceError());
}

} // namespace
} // namespace lv::test
