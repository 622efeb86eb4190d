/*
 * Checks a record file stored as a JSON snapshot plus a log with one JSON operation per line.
 * Loading reads both, append hands over operations whose outcome flush reports, and checkpoint
 * writes a whole history as the new snapshot and empties the log. The tests compare the files on
 * disk, the counters and a fresh load, while injected errors stop single reads, appends or
 * checkpoint steps. Two orders matter: a missing final line feed found by a load has to be passed
 * on before the next append, and a failed append blocks writing until a recovering checkpoint.
 */
#include "support/recordfilefixture.h"

#include <sys/stat.h>

namespace lv::test {
namespace {

using Status = TestRecordFile::SnapshotStatus;

const QByteArray kLineA = R"({"upsert":{"_0":{"entry":{"date":"2001-01-01T02:00:00Z","name":"a","weight":1},"id":"A"}}})";
const QByteArray kLineB = R"({"remove":{"_0":{"id":"B"}}})";
const QByteArray kSnapshot = R"({"entries":{"B":{"date":"2001-01-01T00:00:00Z","name":"b","weight":2}}})";
// Differs from kSnapshot only in the fraction of a second, which is enough for the snapshot to
// count as corrupt.
const QByteArray kFractionalSnapshot = R"({"entries":{"B":{"date":"2001-01-01T00:00:00.5Z","name":"b","weight":2}}})";

enum class Failure { none, snapshot, log };

struct ReadCase {
    const char* name;
    bool folderExists;
    std::optional<QByteArray> snapshot;
    std::optional<QByteArray> log;
    Failure unreadable;
    Status status;
    int ops;
    // Empty when the log could not be read, so its ending is unknown; true only for a log that has
    // content but no final line feed.
    std::optional<bool> needsSeparator;
    // When true the row must supply a log, because the test then dereferences it for its size.
    // Skipped and blank lines count towards those bytes too.
    bool replaysWholeLog;
    Failure ioFailure;
    int malformedMessages;
};

// A bad line costs only itself: the lines around it still load, and one warning is logged for it.
// Two objects on one line make the whole line malformed, so that row yields one operation, not
// three. Blank lines are passed over without a warning. Missing files in an existing folder are a
// normal empty start, whereas a missing folder is reported as a failure on the log path.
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
    // The error is injected by path while the file stays readable on disk. Permission bits would
    // not do, since they do not stop a test run as root.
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
    // The word "none" stands in for no failure, so a single comparison checks both whether
    // something failed and which file it was.
    const std::optional<QString> failedPath =
        result.ioFailure ? result.ioFailure->path() : std::optional<QString>(QStringLiteral("none"));
    EXPECT_EQ(failedPath, c.ioFailure == Failure::log        ? logPath
                          : c.ioFailure == Failure::snapshot ? snapshotPath
                                                             : QStringLiteral("none"));
    EXPECT_EQ(messagesStartingWith(QStringLiteral("Skipping malformed log line")), c.malformedMessages);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) {
                             // Test names in GoogleTest may not contain spaces.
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
    // Appended operations are counted without their line feeds, hence three bytes fewer than the
    // file has. A load reports the full log size instead.
    EXPECT_EQ(file->replayBytes(), log.size() - 3);
    // The encoder writes a slash as backslash and slash; the load below must turn it back for the
    // operations to compare equal.
    EXPECT_TRUE(log.contains(R"(b\/c)"));
    EXPECT_EQ(load(*file).ops, ops);
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(logPath).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(RecordFileTest, AppendAfterLogWithoutFinalLineFeedWritesSeparatorFirst)
{
    write(logPath, kLineA);
    auto file = makeFile();
    // Without this the new operation would land on the same line as kLineA, and a line with two
    // objects is skipped as malformed, losing both.
    file->setNeedsLogSeparator(*load(*file).needsLogSeparator);
    file->append(TestOp::remove("B"));
    // The flag is cleared by the append itself, before the flush, so a second append would not add
    // another separator.
    EXPECT_FALSE(file->needsLogSeparator());
    run(file->flush());
    EXPECT_EQ(contents(logPath), kLineA + '\n' + kLineB + '\n');
}

struct FailingAppendCase {
    const char* name;
    int appendErrno;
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

TEST_P(FailingAppendTest, FirstFailureIsKeptReportedOnceAndBlocksWritesUntilRecovered)
{
    const FailingAppendCase& c = GetParam();
    auto file = makeFile();
    const TestSnapshot history{{{"A", TestEntry{"a", Date(0), 1}}}};
    logIO->appendErrno = c.appendErrno;
    // JSON has no form for NaN, so this operation fails in encoding, without any injected write
    // error.
    file->append(c.unencodable ? TestOp{"A", TestEntry{"a", Date(0), std::nan("")}} : TestOp::upsert("A", "a"));
    file->append(TestOp::upsert("B", "b"));
    expectFlushFails(*file);
    settle();
    logIO->appendErrno = 0;
    // Writing would work again by now, yet C must stay out of the log: on disk it would follow a
    // gap where A and B are missing.
    file->append(TestOp::upsert("C", "c"));
    expectFlushFails(*file);
    settle();

    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(messagesStartingWith(QString::fromLatin1(c.message)), 1);
    // Blocked operations still count as submitted, so the distance between the two revisions shows
    // that three are not stored.
    EXPECT_EQ(file->submittedRevision(), 3);
    EXPECT_EQ(file->flushedRevision(), 0);
    EXPECT_FALSE(contents(logPath).contains("\"C\""));

    // An ordinary checkpoint is refused after a failure and must not leave a snapshot behind. With
    // the second argument true it goes ahead, and the given history replaces the operations that
    // were lost: flushed catches up with submitted and the log is emptied.
    EXPECT_THROW(run(file->checkpoint(history, false, false)), Error);
    EXPECT_FALSE(QFile::exists(snapshotPath));

    run(file->checkpoint(history, true, false));
    EXPECT_EQ(file->flushedRevision(), file->submittedRevision());
    EXPECT_EQ(file->replayOperationCount(), 0);
    EXPECT_EQ(file->replayBytes(), 0);
    EXPECT_EQ(contents(logPath), QByteArray());
    EXPECT_EQ(loadHistory(), history);

    file->append(TestOp::upsert("D", "d"));
    run(file->flush());
    // Recovery also rearms the reporting, so a new failure gives a second report.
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

TEST_P(InterruptedCheckpointTest, NextLoadYieldsExactlyTheCommittedHistory)
{
    auto file = makeFile();
    const TestSnapshot initial{{{"A", TestEntry{"a", Date(0), 1}}, {"B", TestEntry{"b", Date(0), 2}}}};
    run(file->checkpoint(initial, false, false));
    // Each operation sets or removes a whole entry, so replaying the list over a snapshot that
    // already includes it changes nothing: C ends as "c2" with weight 3 either way. That matters
    // when a checkpoint stops with the new snapshot in place and the old log still there.
    const QList<TestOp> ops{TestOp::upsert("A", "a2"), TestOp::remove("B"), TestOp::upsert("C", "c"),
                            TestOp::remove("C"), TestOp::upsert("C", "c2", 3)};
    TestSnapshot history = initial;
    for (const TestOp& op : ops) {
        file->append(op);
        apply(history, op);
    }
    run(file->flush());

    // The steps of the first checkpoint and the flush must not count, so the counter restarts
    // right before the checkpoint under test.
    injector->steps = 0;
    injector->failAt = GetParam();
    // A checkpoint takes six steps. The range below ends before 8, so 7 is the one run in which
    // nothing is stopped.
    const bool completes = GetParam() > 6;
    if (completes) {
        run(file->checkpoint(history, false, false));
    } else {
        EXPECT_THROW(run(file->checkpoint(history, false, false)), Error);
    }
    injector->failAt = 0;

    // Holds for the failed checkpoints as well: the operations were flushed to the log beforehand,
    // so a stop at any step must lose none of them.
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

    // The stamp has a resolution of one second and the clock may pass into the next second during
    // the checkpoint, so the name can carry either time. Both broken files are then looked up
    // under the same stamp.
    const bool keptAtBefore = QFile::exists(TestRecordFile::brokenSnapshotPath(snapshotPath, before));
    const QDateTime stamp = keptAtBefore ? before : after;
    EXPECT_EQ(contents(TestRecordFile::brokenSnapshotPath(snapshotPath, stamp)), kFractionalSnapshot);
    EXPECT_EQ(contents(TestRecordFile::brokenLogPath(logPath, stamp)), kLineA + '\n');
    EXPECT_EQ(QFileInfo(TestRecordFile::brokenSnapshotPath(snapshotPath, stamp)).fileName(),
              "collection-records.broken-" + stamp.toString("yyyyMMdd'T'HHmmss"));
    EXPECT_EQ(loadHistory(), TestSnapshot{});
    EXPECT_EQ(contents(logPath), QByteArray());
}

TEST_F(RecordFileTest, ResetWhoseBrokenNameIsTakenFailsAndRecordsTheFailure)
{
    write(snapshotPath, kFractionalSnapshot);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The checkpoint picks its own stamp, so the names for this second and the next two are all
    // occupied to be sure of a collision.
    for (const QDateTime& stamp : {now, now.addSecs(1), now.addSecs(2)}) {
        write(TestRecordFile::brokenSnapshotPath(snapshotPath, stamp), "taken");
    }
    auto file = makeFile();

    EXPECT_THROW(run(file->checkpoint(TestSnapshot{}, true, true)), Error);
    // If the broken snapshot cannot be moved aside it must stay where it is, not be overwritten by
    // the empty history.
    EXPECT_EQ(contents(snapshotPath), kFractionalSnapshot);
    EXPECT_EQ(reported.size(), 1);
}

} // namespace
} // namespace lv::test
