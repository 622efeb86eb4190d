/*
 * Tests a JSONL record file from end to end: operations are appended to a log, a checkpoint writes
 * the whole state as a snapshot and empties the log, and a load reads the snapshot and the
 * operations to replay on it. The tests go from reading odd files, through appends, flushes and
 * failures, to checkpoints stopped midway, resets of a broken snapshot and the production file
 * calls. File work runs on the fixture's queue, so a test waits for a flush or checkpoint before
 * it looks at the disk. Injected error numbers stay in force until the test clears them.
 */
#include "platform/async/spawn.h"
#include "platform/fs/syscalls.h"
#include "support/recordfilefixture.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace lv::test {
namespace {

using Status = TestRecordFile::SnapshotStatus;

const QByteArray kLineA = R"({"upsert":{"_0":{"entry":{"date":"2001-01-01T02:00:00Z","name":"a","weight":1},"id":"A"}}})";
// Must match byte for byte what appending TestOp::remove("B") writes, since one test compares the
// whole log with it.
const QByteArray kLineB = R"({"remove":{"_0":{"id":"B"}}})";
const QByteArray kSnapshot = R"({"entries":{"B":{"date":"2001-01-01T00:00:00Z","name":"b","weight":2}}})";
// Valid JSON whose half second the date decoding rejects, so a load reports the snapshot as
// corrupt rather than absent.
const QByteArray kFractionalSnapshot = R"({"entries":{"B":{"date":"2001-01-01T00:00:00.5Z","name":"b","weight":2}}})";

enum class Failure { none, snapshot, log };

struct ReadCase {
    const char* name;
    bool folderExists;
    // No value means the file is not created; for the log, an empty QByteArray creates an empty
    // file.
    std::optional<QByteArray> snapshot;
    std::optional<QByteArray> log;
    Failure unreadable;
    Status status;
    int ops;
    // True when the log has bytes and does not end in a line feed, false for an absent or empty
    // log, and no value when the log could not be read.
    std::optional<bool> needsSeparator;
    // When set, replayBytes must equal the size of the log, with blank and malformed lines
    // counted; log must then have a value, as the test dereferences it.
    bool replaysWholeLog;
    Failure ioFailure;
    int malformedMessages;
};

const ReadCase kReadCases[] = {
    {"neither file", true, {}, {}, Failure::none, Status::absent, 0, false, false, Failure::none, 0},
    {"folder missing", false, {}, {}, Failure::none, Status::absent, 0, std::nullopt, false, Failure::log, 0},
    {"empty log", true, {}, QByteArray(), Failure::none, Status::absent, 0, false, false, Failure::none, 0},
    {"no final line feed", true, kSnapshot, kLineA + '\n' + kLineB, Failure::none, Status::loaded, 2, true, true,
     Failure::none, 0},
    {"blank lines", true, {}, "\n\n" + kLineA + "\n\n\n", Failure::none, Status::absent, 1, false, true,
     Failure::none, 0},
    {"unknown operation", true, {}, kLineA + "\n{\"rename\":{}}\n" + kLineB + '\n', Failure::none, Status::absent, 2,
     false, true, Failure::none, 1},
    {"two objects on a line", true, {}, kLineA + kLineB + '\n' + kLineB + '\n', Failure::none, Status::absent, 1,
     false, true, Failure::none, 1},
    {"not json", true, {}, "{oops\n" + kLineA + '\n', Failure::none, Status::absent, 1, false, true, Failure::none,
     1},
    {"fractional snapshot date", true, kFractionalSnapshot, kLineA + '\n', Failure::none, Status::corrupt, 1, false,
     true, Failure::none, 0},
    {"snapshot unreadable", true, kSnapshot, kLineA + '\n', Failure::snapshot, Status::absent, 1, false, true,
     Failure::snapshot, 0},
    {"log unreadable", true, kSnapshot, kLineA + '\n', Failure::log, Status::loaded, 0, std::nullopt, false,
     Failure::log, 0},
};

class ReadTest : public RecordFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, ReadsBothFiles)
{
    const ReadCase& c = GetParam();
    if (c.snapshot) {
        write(snapshotPath, *c.snapshot);
    }
    if (c.log) {
        write(logPath, *c.log);
    }
    if (!c.folderExists) {
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
    if (c.unreadable == Failure::snapshot)
        logIO->readErrno.insert(snapshotPath, EACCES);
    if (c.unreadable == Failure::log)
        logIO->readErrno.insert(logPath, EACCES);

    const auto result = load(*makeFile());

    EXPECT_EQ(result.snapshotStatus, c.status);
    EXPECT_EQ(result.snapshot.has_value(), c.status == Status::loaded);
    EXPECT_EQ(result.ops.size(), c.ops);
    EXPECT_EQ(result.needsLogSeparator, c.needsSeparator);
    EXPECT_EQ(result.replayBytes, c.replaysWholeLog ? c.log->size() : 0);
    // The word none stands for no failure, so one comparison checks both whether a failure was
    // reported and for which file.
    const std::optional<QString> failedPath =
        result.ioFailure ? result.ioFailure->path() : std::optional<QString>(QStringLiteral("none"));
    EXPECT_EQ(failedPath, c.ioFailure == Failure::log        ? logPath
                          : c.ioFailure == Failure::snapshot ? snapshotPath
                                                             : QStringLiteral("none"));
    EXPECT_EQ(messagesStartingWith(QStringLiteral("Skipping malformed log line")), c.malformedMessages);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) {
                             // Test names take letters, digits and underscores, so "not json"
                             // becomes not_json.
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(u' ', u'_');
                             return name.toStdString();
                         });

TEST_F(RecordFileTest, AppendsLandInOrderAndCountersFollow)
{
    auto file = makeFile();
    const QList<TestOp> ops{TestOp::upsert("A", "a"), TestOp::upsert("B", "b/c"), TestOp::remove("A")};
    for (const TestOp& op : ops)
        file->append(op);
    run(file->flush());

    const QByteArray log = contents(logPath);
    EXPECT_EQ(log.count('\n'), 3);
    EXPECT_EQ(file->submittedRevision(), 3);
    EXPECT_EQ(file->flushedRevision(), 3);
    EXPECT_EQ(file->replayOperationCount(), 3);
    // This counter leaves out the line feeds, one for each of the three lines. The replayBytes of
    // a load, by contrast, is the full size of the log.
    EXPECT_EQ(file->replayBytes(), log.size() - 3);
    EXPECT_TRUE(log.contains(R"(b\/c)"));
    EXPECT_EQ(load(*file).ops, ops);
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(logPath).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A flush waits for the queue only while something it covers is not yet written and synced.
TEST_F(RecordFileTest, AFlushWaitsForTheQueueOnlyForWhatIsNotDurableYet)
{
    auto file = makeFile();
    file->append(TestOp::upsert("A", "a"));
    run(file->flush());
    std::atomic<bool> released = false;
    // Occupies the queue until released is set; the flag must be set before the test leaves, or
    // the block would spin on with a reference to a dead local.
    queue->async([&released] {
        while (!released.load())
            std::this_thread::yield();
    });

    // Returns although the queue is held; a flush that queued work of its own would be stuck
    // behind the block.
    run(file->flush());
    EXPECT_EQ(file->flushedRevision(), 1);

    file->append(TestOp::remove("B"));
    // Runs as a task of its own, since waiting for it here would keep the test from ever setting
    // released.
    const TaskHandle<void> flushed = spawn([&file] { return file->flush(); });
    EXPECT_FALSE(detail::spinUntil([&] { return flushed.isFinished(); }, QDeadlineTimer(50)));
    released = true;
    run(flushed.value());
    EXPECT_EQ(file->flushedRevision(), 2);
    EXPECT_EQ(contents(logPath).count('\n'), 2);
}

// Lines submitted while the log's queue is busy go out with one write and one sync; those
// submitted after a checkpoint was queued go to the log it leaves, after it.
TEST_F(RecordFileTest, LinesBehindABusyQueueShareOneAppendUpToACheckpoint)
{
    auto file = makeFile();
    std::atomic<bool> released = false;
    queue->async([&released] {
        while (!released.load())
            std::this_thread::yield();
    });
    file->append(TestOp::upsert("A", "a"));
    file->append(TestOp::remove("B"));
    file->append(TestOp::upsert("B", "b"));
    const TaskHandle<void> checkpointed = spawn([&file] { return file->checkpoint(TestSnapshot{}, false, false); });
    // Shows that the checkpoint waits its turn. C and A are submitted after it, so they must
    // outlive the emptying of the log, while the three lines before it do not.
    EXPECT_FALSE(detail::spinUntil([&] { return checkpointed.isFinished(); }, QDeadlineTimer(50)));
    file->append(TestOp::upsert("C", "c"));
    file->append(TestOp::remove("A"));
    released = true;
    run(checkpointed.value());
    run(file->flush());

    // One append for the three lines before the checkpoint and one for the two after it; the
    // revisions still count five, one per operation.
    EXPECT_EQ(logIO->appends.load(), 2);
    EXPECT_EQ(file->flushedRevision(), 5);
    EXPECT_EQ(load(*file).ops, (QList<TestOp>{TestOp::upsert("C", "c"), TestOp::remove("A")}));
}

TEST_F(RecordFileTest, AppendAfterLogWithoutFinalLineFeedWritesSeparatorFirst)
{
    write(logPath, kLineA);
    auto file = makeFile();
    file->setNeedsLogSeparator(*load(*file).needsLogSeparator);
    file->append(TestOp::remove("B"));
    // Cleared by the append itself, before anything is flushed, so a second append would not add
    // another separator.
    EXPECT_FALSE(file->needsLogSeparator());
    run(file->flush());
    // Without the separator the two objects would share one line, and a load skips such a line
    // whole, losing both operations.
    EXPECT_EQ(contents(logPath), kLineA + '\n' + kLineB + '\n');
}

struct FailingAppendCase {
    const char* name;
    int appendErrno;
    // Uses a NaN weight, which JSON cannot express, to make the encoding fail.
    bool unencodable;
    const char* message;
};

const FailingAppendCase kFailingAppends[] = {
    {"write_error", ENOSPC, false, "Failed to append log line to "},
    {"unencodable_operation", 0, true, "Failed to encode log op for "},
};

class FailingAppendTest : public RecordFileTest, public ::testing::WithParamInterface<FailingAppendCase> {
protected:
    void expectFlushFails(TestRecordFile& file)
    {
        EXPECT_THROW(run(file.flush()), Error);
    }
};

// Follows one failure through its life: it blocks flushes, later lines and plain checkpoints,
// until a checkpoint whose second argument is true lifts it.
TEST_P(FailingAppendTest, FirstFailureIsKeptReportedOnceAndBlocksWritesUntilRecovered)
{
    const FailingAppendCase& c = GetParam();
    auto file = makeFile();
    const TestSnapshot history{{{"A", TestEntry{"a", Date(0), 1}}}};
    logIO->appendErrno = c.appendErrno;
    file->append(c.unencodable ? TestOp{"A", TestEntry{"a", Date(0), std::nan("")}} : TestOp::upsert("A", "a"));
    file->append(TestOp::upsert("B", "b"));
    expectFlushFails(*file);
    settle();
    // The cause is gone, but C must still not reach the log: behind lost lines it would replay
    // onto a state that lacks them.
    logIO->appendErrno = 0;
    file->append(TestOp::upsert("C", "c"));
    expectFlushFails(*file);
    settle();

    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(messagesStartingWith(QString::fromLatin1(c.message)), 1);
    EXPECT_EQ(file->submittedRevision(), 3);
    EXPECT_EQ(file->flushedRevision(), 0);
    EXPECT_FALSE(contents(logPath).contains("\"C\""));

    EXPECT_THROW(run(file->checkpoint(history, false, false)), Error);
    EXPECT_FALSE(QFile::exists(snapshotPath));

    run(file->checkpoint(history, true, false));
    // The snapshot stands in for the lines that were never written, so flushedRevision goes from 0
    // to 3.
    EXPECT_EQ(file->flushedRevision(), file->submittedRevision());
    EXPECT_EQ(file->replayOperationCount(), 0);
    EXPECT_EQ(file->replayBytes(), 0);
    EXPECT_EQ(contents(logPath), QByteArray());
    EXPECT_EQ(loadHistory(), history);

    file->append(TestOp::upsert("D", "d"));
    run(file->flush());
    logIO->appendErrno = EIO;
    file->append(TestOp::upsert("E", "e"));
    expectFlushFails(*file);
    settle();
    EXPECT_EQ(reported.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingAppendTest, ::testing::ValuesIn(kFailingAppends),
                         [](const auto& info) { return std::string(info.param.name); });

// A history with a snapshot and log lines since, then a checkpoint of the whole
// history stopped after each of its file steps in turn.
class InterruptedCheckpointTest : public RecordFileTest, public ::testing::WithParamInterface<int> {};

// Stopping at step 3 leaves the old snapshot with the full log. Stopping at step 5 leaves the new
// snapshot with the full log, whose operations it already contains and which are replayed on it
// again. Stopping at step 6 finds the log already emptied. All three must load as the same
// history.
TEST_P(InterruptedCheckpointTest, NextLoadYieldsExactlyTheCommittedHistory)
{
    auto file = makeFile();
    const TestSnapshot initial{{{"A", TestEntry{"a", Date(0), 1}}, {"B", TestEntry{"b", Date(0), 2}}}};
    run(file->checkpoint(initial, false, false));
    // Chosen so that replaying them on their own result changes nothing: A is a2 again, B stays
    // gone, and C is set, removed and set to c2.
    const QList<TestOp> ops{TestOp::upsert("A", "a2"), TestOp::remove("B"), TestOp::upsert("C", "c"),
                            TestOp::remove("C"), TestOp::upsert("C", "c2", 3)};
    TestSnapshot history = initial;
    for (const TestOp& op : ops) {
        file->append(op);
        apply(history, op);
    }
    run(file->flush());

    // The first checkpoint has used up six steps already, so the count starts anew.
    injector->steps = 0;
    injector->failAt = GetParam();
    // A checkpoint has six steps, so a failAt of 7 is not reached and the checkpoint completes.
    const bool completes = GetParam() > 6;
    if (completes) {
        run(file->checkpoint(history, false, false));
    } else {
        EXPECT_THROW(run(file->checkpoint(history, false, false)), Error);
    }
    injector->failAt = 0;

    EXPECT_EQ(loadHistory(), history);
}

INSTANTIATE_TEST_SUITE_P(StoppedBeforeStep, InterruptedCheckpointTest, ::testing::Range(1, 8));

TEST_F(RecordFileTest, ResetMovesBrokenSnapshotAndItsLogAsideUnderOneStamp)
{
    write(snapshotPath, kFractionalSnapshot);
    write(logPath, kLineA + '\n');
    auto file = makeFile();
    ASSERT_EQ(load(*file).snapshotStatus, Status::corrupt);

    const QDateTime before = QDateTime::currentDateTimeUtc();
    run(file->checkpoint(TestSnapshot{}, true, true));
    const QDateTime after = QDateTime::currentDateTimeUtc();

    // The stamp has whole seconds and is taken during the checkpoint, so the clock may tick in
    // between; the file that exists tells which of the two times was used.
    const bool keptAtBefore = QFile::exists(TestRecordFile::brokenSnapshotPath(snapshotPath, before));
    const QDateTime stamp = keptAtBefore ? before : after;
    EXPECT_EQ(contents(TestRecordFile::brokenSnapshotPath(snapshotPath, stamp)), kFractionalSnapshot);
    EXPECT_EQ(contents(TestRecordFile::brokenLogPath(logPath, stamp)), kLineA + '\n');
    // The snapshot loses its .json in the new name; the log keeps .jsonl behind the same stamp.
    EXPECT_EQ(QFileInfo(TestRecordFile::brokenSnapshotPath(snapshotPath, stamp)).fileName(),
              "collection-records.broken-" + stamp.toString("yyyyMMdd'T'HHmmss"));
    EXPECT_EQ(loadHistory(), TestSnapshot{});
    EXPECT_EQ(contents(logPath), QByteArray());
}

// Names beginning with "collection-records.broken-", sorted.
QStringList brokenNames(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("collection-records.broken-*")}, QDir::Files, QDir::Name);
}

TEST_F(RecordFileTest, ResetChoosesOneStampUnderWhichBothBrokenNamesAreFree)
{
    write(snapshotPath, kFractionalSnapshot);
    write(logPath, kLineA + '\n');
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Within the next seconds, every stamp has one of the two names taken.
    for (int second = 0; second < 4; ++second) {
        const QDateTime stamp = now.addSecs(second);
        // Even offsets occupy the snapshot's name and odd ones the log's, so a reset that checked
        // just one of them would pick a stamp whose other name is taken.
        write(second % 2 ? TestRecordFile::brokenLogPath(logPath, stamp)
                         : TestRecordFile::brokenSnapshotPath(snapshotPath, stamp),
              "taken");
    }
    const QStringList taken = brokenNames(folder);
    auto file = makeFile();

    run(file->checkpoint(TestSnapshot{}, true, true));

    QStringList moved = brokenNames(folder);
    for (const QString& name : taken) {
        EXPECT_EQ(contents(folder + u'/' + name), "taken");
        moved.removeOne(name);
    }
    ASSERT_EQ(moved.size(), 2);
    // The part between the first and second dot: collection-records.broken-20250102T030405 gives
    // broken-20250102T030405. The snapshot's name sorts first, being the start of the log's name.
    const QString stamp = moved.first().section(u'.', 1, 1);
    EXPECT_EQ(moved, (QStringList{"collection-records." + stamp, "collection-records." + stamp + ".jsonl"}));
    EXPECT_EQ(contents(folder + "/collection-records." + stamp), kFractionalSnapshot);
    EXPECT_EQ(contents(folder + "/collection-records." + stamp + ".jsonl"), kLineA + '\n');
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(RecordFileTest, ResetWhoseMoveFailsFailsAndRecordsTheFailure)
{
    write(snapshotPath, kFractionalSnapshot);
    logIO->moveErrno = EXDEV;
    auto file = makeFile();

    EXPECT_THROW(run(file->checkpoint(TestSnapshot{}, true, true)), Error);
    EXPECT_EQ(contents(snapshotPath), kFractionalSnapshot);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.first()->isPosix(EXDEV));
}

TEST_F(RecordFileTest, CheckpointSynchronisesTheFolderAfterEachReplacement)
{
    auto file = makeFile();
    run(file->checkpoint(TestSnapshot{{{"A", TestEntry{"a", Date(0), 1}}}}, false, false));
    // The first folder sync makes the replacement durable before the log is emptied. In the other
    // order a crash could leave the old snapshot beside an empty log and lose the operations
    // between them.
    EXPECT_EQ(injector->names, (QStringList{
                                   "writeAtomically collection-records.json.tmp",
                                   "synchronizeFile collection-records.json.tmp",
                                   "replaceItem collection-records.json.tmp collection-records.json",
                                   "synchronizeDirectory D1",
                                   "writeAtomically collection-records.jsonl",
                                   "synchronizeDirectory D1",
                               }));
}

TEST_F(RecordFileTest, KeepsTheFirstFailureThroughALaterFailedRecovery)
{
    auto file = makeFile();
    logIO->appendErrno = ENOSPC;
    file->append(TestOp::upsert("A", "a"));
    EXPECT_THROW(run(file->flush()), Error);
    logIO->appendErrno = 0;

    // No checkpoint has run yet, so 1 is the first step of the one below.
    injector->failAt = 1;
    try {
        run(file->checkpoint(TestSnapshot{}, true, false));
        ADD_FAILURE() << "the stopped checkpoint succeeded";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isPosix(EIO));
    }
    try {
        run(file->flush());
        ADD_FAILURE() << "the flush succeeded after a failure";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isPosix(ENOSPC));
    }
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.first()->isPosix(ENOSPC));
}

enum class Item { fifo, folder, deviceLink, outOfMemory };

struct UnreadableCase {
    const char* name;
    Item item;
    bool atLog;
    int errnoValue;
};

const UnreadableCase kUnreadableCases[] = {
    {"fifo_snapshot", Item::fifo, false, EINVAL},
    {"fifo_log", Item::fifo, true, EINVAL},
    {"folder_log", Item::folder, true, EISDIR},
    {"device_link_snapshot", Item::deviceLink, false, EINVAL},
    {"out_of_memory_log", Item::outOfMemory, true, ENOMEM},
};

class UnreadableItemTest : public RecordFileTest, public ::testing::WithParamInterface<UnreadableCase> {};

// Nothing but a regular file is read: no hang on a FIFO, no endless read of a
// device, no exception out of the read.
TEST_P(UnreadableItemTest, IsAReadFailureOfItsFile)
{
    const UnreadableCase& c = GetParam();
    write(c.atLog ? snapshotPath : logPath, c.atLog ? kSnapshot : kLineA + '\n');
    const QString path = c.atLog ? logPath : snapshotPath;
    switch (c.item) {
    case Item::fifo:
        // Opening a FIFO for reading normally blocks until a writer comes, and here none does.
        ASSERT_EQ(::mkfifo(sys::encodedPath(path).constData(), 0600), 0);
        break;
    case Item::folder:
        ASSERT_TRUE(QDir().mkdir(path));
        break;
    case Item::deviceLink:
        // The link leads to a device that yields zero bytes without end, so a read to the end
        // would never finish.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case Item::outOfMemory:
        logIO->readExhaustsMemory.insert(path);
        break;
    }

    const auto result = load(*makeFile());

    ASSERT_TRUE(result.ioFailure);
    EXPECT_TRUE(result.ioFailure->isPosix(c.errnoValue)) << result.ioFailure->what();
    EXPECT_EQ(result.ioFailure->path(), path);
    // A failed snapshot read counts as absent, not corrupt, and the log's one operation is still
    // returned.
    EXPECT_EQ(result.snapshotStatus, c.atLog ? Status::loaded : Status::absent);
    EXPECT_EQ(result.ops.size(), c.atLog ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableItemTest, ::testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) { return std::string(info.param.name); });

class StrayTemporaryTest : public RecordFileTest, public ::testing::WithParamInterface<bool> {};

// What a crash in an atomic write leaves: ".<name>.<random base-36 digits>".
TEST_P(StrayTemporaryTest, RemovesOnlyTheAtomicWritesLeftovers)
{
    // A leftover is a dot, the full name of the snapshot, its .tmp file or the log, another dot,
    // and lower-case base-36 digits; the longest here has 13.
    const QStringList strays{".collection-records.json.tmp.k3j2h1", ".collection-records.jsonl.0",
                             ".collection-records.json.3w5e11264sgsf"};
    // Near misses that must survive: upper case, no digits, a further dot, no leading dot, another
    // base name, 14 digits, and the name of a broken snapshot set aside.
    const QStringList kept{".collection-records.json.tmp.K3J2H1", ".collection-records.json.tmp.",
                           ".collection-records.json.tmp.ab.cd",  "collection-records.json.tmp.abc",
                           ".other-records.json.abc",             ".collection-records.json.12345678901234",
                           "collection-records.broken-20250102T030405"};
    for (const QString& name : strays + kept)
        write(folder + u'/' + name, "x");
    auto file = makeFile();

    const bool atLoad = GetParam();
    if (atLoad)
        load(*file);
    else
        run(file->checkpoint(TestSnapshot{}, false, false));

    for (const QString& name : strays)
        EXPECT_FALSE(QFile::exists(folder + u'/' + name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_EQ(contents(folder + u'/' + name), "x") << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(AtLoadOrCheckpoint, StrayTemporaryTest, ::testing::Bool());

// Every byte an append writes, and every atomic write, reaches the disk before
// the call returns; a folder is synchronised through its own descriptor.
TEST_F(RecordFileTest, ProductionLogIOSynchronisesWhatItWrote)
{
    struct Sync {
        bool isFolder;
        // The size at the moment of the sync, which shows that the bytes were written before it.
        qint64 size;
        bool operator==(const Sync&) const = default;
    };
    QList<Sync> syncs;
    // Captured by reference, so setting it later makes the syncs of the same io fail; 0 means
    // success.
    int failWith = 0;
    const ProductionJSONLRecordLogIO io([&](int descriptor) {
        struct stat status;
        EXPECT_EQ(::fstat(descriptor, &status), 0);
        syncs.append({S_ISDIR(status.st_mode), qint64(status.st_size)});
        return failWith;
    });

    io.append("one\n", logPath);
    io.append("two!\n", logPath);
    io.writeAtomically("seven", snapshotPath);
    io.synchronizeDirectory(folder);
    // The append that makes the log also makes its name durable, up to the state folder.
    ASSERT_EQ(syncs.size(), 7);
    // Sizes follow from the text: "one\n" is 4 bytes, "two!\n" adds 5 to make 9, and "seven" has
    // 5. The seven entries are one file and three folders for the first append, one file each for
    // the second append and the atomic write, and the folder synced last.
    EXPECT_EQ(syncs.at(0), (Sync{false, 4}));
    for (int level = 1; level <= 3; ++level)
        EXPECT_TRUE(syncs.at(level).isFolder) << level;
    EXPECT_EQ(syncs.mid(4, 2), (QList<Sync>{{false, 9}, {false, 5}}));
    EXPECT_TRUE(syncs.at(6).isFolder);
    EXPECT_EQ(contents(snapshotPath), "seven");

    failWith = EIO;
    EXPECT_THROW(io.append("three\n", logPath), Error);
    EXPECT_THROW(io.synchronizeDirectory(folder), Error);
    EXPECT_THROW(io.writeAtomically("eight", snapshotPath), Error);
    // The failed sync must stop the write before it replaces the file, so the old text stays and
    // no temporary is left behind.
    EXPECT_EQ(contents(snapshotPath), "seven");
    EXPECT_EQ(QDir(folder).entryList(QDir::Hidden | QDir::Files).filter(u".collection-records.json.").size(), 0);
}

TEST_F(RecordFileTest, ProductionMoveNeverReplaces)
{
    write(snapshotPath, "old");
    write(logPath, "taken");
    const ProductionJSONLRecordLogIO io;
    try {
        // Both names exist; a plain POSIX rename would replace the destination without an error.
        io.moveItem(snapshotPath, logPath);
        ADD_FAILURE() << "the move replaced a file";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isPosix(EEXIST));
    }
    EXPECT_EQ(contents(logPath), "taken");
    io.moveItem(snapshotPath, snapshotPath + ".moved");
    EXPECT_EQ(contents(snapshotPath + ".moved"), "old");
    EXPECT_FALSE(QFile::exists(snapshotPath));
}

} // namespace
} // namespace lv::test
