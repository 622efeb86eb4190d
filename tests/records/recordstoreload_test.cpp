/*
 * Loads a timeline record store from a snapshot and a log and checks the state, records and
 * counters it settles in. The tests write the files first, inject read or append errors through
 * logIO, then configure a destination and wait for the store to settle. Configuring an idle store
 * starts a load at once; a running checkpoint, a cancellation clean-up or an admitted mutation
 * makes the request wait, and a later request takes its place. What could not be saved stays in
 * memory for a return to that destination.
 */
#include "exportrecordstorefixture.h"

#include "platform/core/errorsignature.h"

#include <QSignalSpy>

namespace lv::test {
namespace {

const QByteArray kSnapshot = R"({"A1":{"id":"A1","year":2024,"month":5,"relPath":"2024/05/","variants":{"original":)"
                             R"({"filename":"IMG_0001.HEIC","status":"done","exportDate":"2024-05-01T10:00:00Z"}}},)"
                             R"("A2":{"id":"A2","year":2024,"month":6,"relPath":"2024/06/","variants":{"edited":)"
                             R"({"filename":"IMG_0002.JPG","status":"inProgress","subfolder":"edits"}}}})";
// Replayed over the snapshot's {A1, A2} this gives {A2, A3}; without a snapshot the delete has
// nothing to remove and {A3} is left. The last two lines, an upsert without a record and an
// unknown op, change no record, and the four lines count as three replayed operations.
const QByteArray kLog = R"({"op":"upsert","id":"A3","record":{"id":"A3","year":2023,"month":1,"relPath":"2023/01/",)"
                        R"("variants":{"original":{"filename":"IMG_0003.MOV","status":"done"}}}})"
                        "\n"
                        R"({"op":"delete","id":"A1"})"
                        "\n"
                        R"({"op":"upsert","id":"A4"})"
                        "\n"
                        R"({"op":"upsret","id":"A2"})"
                        "\n";

struct LoadCase {
    const char* name;
    // Unset means the file is not written at all, as for a destination seen for the first time.
    std::optional<QByteArray> snapshot;
    std::optional<QByteArray> log;
    bool snapshotUnreadable;
    RecordStoreState state;
    QStringList recordIds;
    qint64 replayedOperations;
};

class LoadOutcomeTest : public ExportRecordStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadOutcomeTest, AppliesTheOutcomeOfTheFiles)
{
    const LoadCase& c = GetParam();
    if (c.snapshot)
        write(snapshotPath(u"D1"_qs), *c.snapshot);
    if (c.log)
        write(logPath(u"D1"_qs), *c.log);
    if (c.snapshotUnreadable)
        logIO->readErrno.insert(snapshotPath(u"D1"_qs), EACCES);

    configureAndSettle(u"D1"_qs);

    EXPECT_EQ(store->state(), c.state);
    QStringList ids = store->storedRecords().keys();
    ids.sort();
    EXPECT_EQ(ids, c.recordIds);
    EXPECT_FALSE(store->hasUnsavedChanges());
    EXPECT_EQ(store->recordFile()->replayOperationCount(), c.replayedOperations);
    // The byte count covers the whole log, lines without effect included, and stays 0 when the
    // load fails although a log is there.
    EXPECT_EQ(store->recordFile()->replayBytes(), c.state == RecordStoreState::ready ? c.log.value_or("").size() : 0);
    // Logged for content that does not parse as records, not for a snapshot that cannot be read.
    const int corruptLogs = messagesStartingWith(u"Timeline records snapshot at"_qs);
    EXPECT_EQ(corruptLogs, c.state == RecordStoreState::failed ? 1 : 0);
    if (c.state == RecordStoreState::persistenceFailed)
        EXPECT_EQ(store->persistenceError(), describeError(Error::posix(EACCES, {}, snapshotPath(u"D1"_qs))));
    else
        EXPECT_EQ(store->persistenceError(), std::nullopt);
    expectConfigureIntervalsClosed();
}

// Bad content ends in failed and a read error in persistenceFailed; both leave the history empty
// and the log unreplayed. The misspelt key replaces relPath in both records, which shows that a
// missing key is refused rather than filled with a default.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadOutcomeTest,
    ::testing::Values(LoadCase{"newDestination", std::nullopt, std::nullopt, false, RecordStoreState::ready, {}, 0},
                      LoadCase{"snapshotOnly", kSnapshot, std::nullopt, false, RecordStoreState::ready,
                               {u"A1"_qs, u"A2"_qs}, 0},
                      LoadCase{"logReplayedOnSnapshot", kSnapshot, kLog, false, RecordStoreState::ready,
                               {u"A2"_qs, u"A3"_qs}, 3},
                      LoadCase{"logWithoutSnapshot", std::nullopt, kLog, false, RecordStoreState::ready,
                               {u"A3"_qs}, 3},
                      LoadCase{"corruptSnapshot", QByteArray("{\"A1\": [}"), kLog, false, RecordStoreState::failed,
                               {}, 0},
                      LoadCase{"misspeltSnapshotKey", QByteArray(kSnapshot).replace("relPath", "relpath"), kLog,
                               false, RecordStoreState::failed, {}, 0},
                      LoadCase{"unreadableSnapshot", kSnapshot, kLog, true, RecordStoreState::persistenceFailed, {},
                               0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportRecordStoreTest, LoadMarksVariantsLeftInProgressAsInterrupted)
{
    write(snapshotPath(u"D1"_qs), kSnapshot);
    configureAndSettle(u"D1"_qs);

    // Status, error and reason are rewritten by the load, while filename and subfolder survive, so
    // the name is still known for another attempt.
    const ExportVariantRecord edited = store->record(u"A2"_qs)->variants.value(ExportVariant::edited);
    EXPECT_EQ(edited.status, ExportStatus::failed);
    EXPECT_EQ(edited.lastError, u"Interrupted before completion"_qs);
    EXPECT_EQ(edited.reason, ExportVariantReason::interrupted());
    EXPECT_EQ(edited.filename, u"IMG_0002.JPG"_qs);
    EXPECT_EQ(edited.subfolder, u"edits"_qs);
    EXPECT_EQ(store->monthCounters(2024, 6).count(ExportVariant::edited, ExportStatus::failed), 1);
    EXPECT_EQ(store->record(u"A1"_qs)->variants.value(ExportVariant::original).status, ExportStatus::done);
}

TEST_F(ExportRecordStoreTest, NoDestinationEmptiesTheHistoryWithoutTouchingTheDisk)
{
    configureAndSettle(u"D1"_qs);
    upsert(photo(u"A1"_qs));
    configureAndSettle(std::nullopt);

    EXPECT_EQ(store->state(), RecordStoreState::unconfigured);
    EXPECT_FALSE(store->recordFile());
    EXPECT_TRUE(store->storedRecords().isEmpty());
    EXPECT_EQ(QDir(recordsRoot).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{u"D1"_qs});
}

TEST_F(ExportRecordStoreTest, OfTwoQuickConfiguresOnlyTheSecondIsInstalled)
{
    write(snapshotPath(u"A"_qs), kSnapshot);
    // A's snapshot holds records, so an install of the replaced load would show up as a history
    // that is not empty.
    store->configure(u"A"_qs);
    store->configure(u"B"_qs);
    settleStore();

    EXPECT_EQ(store->configuredDestinationId(), u"B"_qs);
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    EXPECT_TRUE(store->storedRecords().isEmpty());
    EXPECT_EQ(messagesStartingWith(u"Discarded a timeline history load that a newer configure replaced"_qs), 1);
    expectConfigureIntervalsClosed();
}

TEST_F(ExportRecordStoreTest, ReturningToADestinationWithUnsavedChangesRestoresItFromMemory)
{
    configureAndSettle(u"A"_qs);
    // The append error keeps P1 out of A's log, so from here on it exists in memory alone.
    logIO->appendErrno = EIO;
    upsert(photo(u"P1"_qs));
    flushReportingFailure();
    ASSERT_EQ(store->state(), RecordStoreState::persistenceFailed);

    configureAndSettle(u"B"_qs);
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    EXPECT_TRUE(store->storedRecords().isEmpty());

    // A read of A's files now would fail: the restore must not read them.
    logIO->readErrno.insert(snapshotPath(u"A"_qs), EACCES);
    configureAndSettle(u"A"_qs);
    EXPECT_EQ(store->state(), RecordStoreState::persistenceFailed);
    EXPECT_EQ(store->persistenceError(), u"Progress from this destination still needs to be saved."_qs);
    EXPECT_TRUE(store->hasUnsavedChanges());
    EXPECT_EQ(store->storedRecords().keys(), QStringList{u"P1"_qs});
    expectConfigureIntervalsClosed();
}

TEST_F(ExportRecordStoreTest, ConfigureDuringACheckpointAndACleanupLoadsOnlyAfterBoth)
{
    configureAndSettle(u"A"_qs);
    // The edited variant is in progress so that clearing it below starts a clean-up while the
    // checkpoint is still outstanding.
    ExportRecord exporting = photo(u"P1"_qs);
    exporting.variants[ExportVariant::edited] = variantRecord(u"P1.JPG"_qs, ExportStatus::inProgress);
    upsert(exporting);
    // Writes the first of the two log lines counted at the switch; the removal of the edited
    // variant is the second.
    run(store->flushRecords());
    const TaskHandle<void> checkpoint = store->checkpointIfNeeded(true);
    ASSERT_TRUE(checkpoint.isValid());
    store->clearInProgressVariant(u"P1"_qs, ExportVariant::edited);
    ASSERT_EQ(store->cancellationCleanupCount(), 1);

    const quint64 request = store->configurationRequest();
    const quint64 generation = store->loadGeneration();
    bool checkpointEndedWhenSwitched = false;
    int linesWhenSwitched = -1;
    // Sampled inside the signal, because after settling it could no longer be told whether the
    // checkpoint and the removal came before the switch.
    QObject::connect(store.get(), &RecordStoreBase::configuredDestinationIdChanged, [&] {
        checkpointEndedWhenSwitched = checkpoint.isFinished();
        linesWhenSwitched = logLines(logPath(u"A"_qs));
    });
    store->configure(u"B"_qs);
    EXPECT_TRUE(store->configurationPending());
    EXPECT_EQ(store->state(), RecordStoreState::loading);
    EXPECT_EQ(store->configurationRequest(), request + 1);
    EXPECT_EQ(store->loadGeneration(), generation + 1);
    // While the request waits, the old id remains but its records are already hidden.
    EXPECT_EQ(store->configuredDestinationId(), u"A"_qs);
    EXPECT_FALSE(store->record(u"P1"_qs));

    settleStore();
    EXPECT_EQ(store->configuredDestinationId(), u"B"_qs);
    EXPECT_FALSE(store->configurationPending());
    EXPECT_EQ(store->state(), RecordStoreState::ready);
    EXPECT_TRUE(checkpointEndedWhenSwitched);
    // The clean-up's removal went to A's log before the switch; the checkpoint,
    // whose capture the switch made stale, wrote nothing.
    EXPECT_EQ(linesWhenSwitched, 2);
    EXPECT_FALSE(QFile::exists(snapshotPath(u"A"_qs)));
    // A has no snapshot, so this history comes from replaying the log's upsert and removal.
    EXPECT_EQ(reloaded(u"A"_qs).value(u"P1"_qs).variants.keys(), QList<ExportVariant>{ExportVariant::original});
    expectConfigureIntervalsClosed();
}

TEST_F(ExportRecordStoreTest, OfQueuedConfigurationsOnlyTheLastStartsALoad)
{
    configureAndSettle(u"A"_qs);
    upsert(photo(u"P1"_qs));
    // The outstanding checkpoint makes both configures below queue instead of starting a load.
    ASSERT_TRUE(store->checkpointIfNeeded(true).isValid());
    const qsizetype signpostsBefore = signposter.signposts().size();
    store->configure(u"B"_qs);
    store->configure(u"C"_qs);
    // The first configure found the store idle and was not counted, so two queued requests give 2.
    EXPECT_EQ(store->configurationRequest(), 2u);
    settleStore();

    EXPECT_EQ(store->configuredDestinationId(), u"C"_qs);
    // B's missing folder shows that its load was not begun, as opposed to begun and discarded.
    EXPECT_FALSE(QFile::exists(folder(u"B"_qs)));
    EXPECT_EQ(signposter.signposts().size(), signpostsBefore + 2) << "one Configure interval, begun and ended";
    expectConfigureIntervalsClosed();
}

TEST_F(ExportRecordStoreTest, AnIdleStoreStartsTheLoadAtOnce)
{
    QSignalSpy pending(store.get(), &RecordStoreBase::configurationPendingChanged);
    store->configure(u"A"_qs);
    EXPECT_EQ(store->state(), RecordStoreState::loading);
    // The counter moves for requests that have to wait, not for a load that starts directly.
    EXPECT_EQ(store->configurationRequest(), 0u);
    settleStore();
    EXPECT_EQ(pending.count(), 0);
}

TEST_F(ExportRecordStoreTest, WaitUntilSettledReturnsWhenCancelledWhileTheConfigurationWaits)
{
    configureAndSettle(u"A"_qs);
    upsert(photo(u"P1"_qs));
    // An admitted mutation in progress holds the queued load back.
    store->mutationAdmission().enter();
    store->configure(u"B"_qs);
    ASSERT_TRUE(store->configurationPending());

    // The admission is still held, so the store cannot settle; the wait can end by its
    // cancellation alone.
    auto waiting = spawn([this] { return store->waitUntilSettled(); });
    waiting.cancel();
    run(waiting.value());
    // Cancelling ends the waiter, not the queued configuration, which starts once the admission is
    // left.
    EXPECT_TRUE(store->configurationPending());

    store->mutationAdmission().leave();
    settleStore();
    EXPECT_EQ(store->configuredDestinationId(), u"B"_qs);
    EXPECT_EQ(store->state(), RecordStoreState::ready);
}

} // namespace
} // namespace lv::test
