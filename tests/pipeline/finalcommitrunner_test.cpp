/*
 * Tests the runner that carries staged files to their final names in groups, on real files with
 * journaled calls. A group passes one barrier: each store flushes its records, the staged files
 * are synced, the renames follow, the touched folders are synced, and each store finishes its
 * members. Moves begun during a barrier wait for the next one. Later fixtures hold a flush or a
 * sync part way, so that a test can look at the state there. The journal's length serves as a
 * clock: "after 8" in a log line means that eight file calls had been made.
 */
#include "pipeline/finalcommitrunner.h"

#include "destination/destinationdirectoryaccess.h"
#include "persistence/files/destinationio.h"
#include "persistence/files/fileioservice.h"
#include "persistence/recordlog/productionjsonlrecordlogio.h"
#include "platform/core/settingsuserdefaults.h"
#include "platform/async/continuation.h"
#include "platform/async/spawn.h"
#include "platform/fs/syscalls.h"
#include "support/asynctest.h"
#include "support/fakefileioservice.h"
#include "support/rootidentityaccess.h"
#include "stagedfilefolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace lv {
namespace {

using test::FakeFileIOService;
using test::readFile;
using test::writeFile;
using Kind = CommitOutcome::Kind;
using Operation = FakeFileIOService::Operation;
using Call = FakeFileIOService::Call;

// Fails the sync of one path, after journaling it; notes the date each synced path had then.
class SyncFailingFileSystem : public FakeFileIOService {
public:
    void synchronize(const QString& path) const override
    {
        FakeFileIOService::synchronize(path);
        // Notes the date at the moment of the sync. A date put on only afterwards would show up as
        // missing here, even if the file ended up with the right one.
        datedAtSync.insert(path, timestampSet(path));
        if (path == failingPath)
            throw Error::posix(EIO, {}, path);
    }

    void synchronizeFiles(const QStringList& paths) const override
    {
        // Throws before the base call, so a failed sync of the whole volume leaves no entry in the
        // journal.
        if (volumeSyncFails)
            throw Error::posix(EIO, {}, paths.constFirst());
        FakeFileIOService::synchronizeFiles(paths);
    }
    bool synchronizesVolumeWhole(const QString&) const override { return syncsVolumeWhole; }

    QString failingPath;
    bool syncsVolumeWhole = false;
    bool volumeSyncFails = false;
    mutable QHash<QString, std::optional<Date>> datedAtSync;
};

class FinalCommitRunnerTest : public test::StagedFileFolder {
protected:
    // Takes the file system, the directories and the date as they are at the time of the call. A
    // test that replaces one of them must do so before asking for the request.
    FinalCommitRunner::Request request(FinalCommit commit)
    {
        return {std::move(commit), io, directories, fileSystem, creationDate,
                [this](std::optional<QString> filename) -> Task<void> {
                    finished.append(filename);
                    // A copy made when the record is finished: it shows what had reached the disk
                    // before the done line, without calls that come later.
                    journalAtFinish = fileSystem->journal();
                    co_return;
                }};
    }
    // Takes one commit from start to end and checks the runner's slot on the way: it holds this
    // task right after the begin and is empty once the outcome is there.
    CommitOutcome run(FinalCommit commit)
    {
        const TaskHandle<CommitOutcome> handle = runner.begin(request(std::move(commit)));
        EXPECT_EQ(runner.finalCommitTask(), handle);
        const CommitOutcome outcome = test::run(handle.value());
        EXPECT_FALSE(runner.finalCommitTask().has_value());
        return outcome;
    }
    // The error of a commit that did not go through.
    Error failure(FinalCommit commit)
    {
        const CommitOutcome outcome = run(std::move(commit));
        try {
            // The outcome carries its error as an exception pointer, so it is rethrown to get the
            // typed error back. Without an error the function falls through to the failure below.
            if (outcome.error)
                std::rethrow_exception(outcome.error);
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "the commit went through";
        return Error::posix(0);
    }
    static bool isPosix(const std::exception_ptr& error, int errnoValue)
    {
        try {
            // A null pointer means that no error occurred and gives false, so a member that went
            // through does not count as a match.
            if (error)
                std::rethrow_exception(error);
        } catch (const Error& thrown) {
            return thrown.isPosix(errnoValue);
        }
        return false;
    }
    static bool isDestinationExists(const std::exception_ptr& error)
    {
        try {
            // Needs a pointer that is not null, because rethrowing a null one is undefined.
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            return FileIOService::isDestinationExistsError(thrown);
        }
    }

    std::shared_ptr<SyncFailingFileSystem> fileSystem = std::make_shared<SyncFailingFileSystem>();
    std::shared_ptr<test::RootIdentityAccess> directories =
        std::make_shared<test::RootIdentityAccess>(folder());
    const std::shared_ptr<DestinationIO> io = std::make_shared<DestinationIO>(QStringLiteral("commit-test-io"));
    // Put on the staged file by a move or a take-over. Tests that are not about dates reset it.
    std::optional<Date> creationDate = Date::fromUnixSeconds(1'700'000'000);
    // One entry per finished commit: the recorded name, or nothing when the commit was closed
    // without recording a file.
    QList<std::optional<QString>> finished;
    QList<Call> journalAtFinish;
    FinalCommitRunner runner;
};

// The date goes on the staged file before its data is synced, so it is as durable as the bytes.
TEST_F(FinalCommitRunnerTest, AMoveIsRecordedUnderTheTargetsNameWithTheCreationDate)
{
    const CommitOutcome outcome = run(FinalCommit::move(staged, target));

    EXPECT_EQ(outcome.kind, Kind::committed);
    EXPECT_EQ(outcome.filename, QStringLiteral("IMG_0001.JPG"));
    EXPECT_EQ(finished, (QList<std::optional<QString>> {QStringLiteral("IMG_0001.JPG")}));
    EXPECT_EQ(readFile(target), "staged bytes");
    // Checks the date twice: at the sync of the staged file, and under the target's name, where
    // the rename has to have kept it.
    EXPECT_EQ(fileSystem->datedAtSync.value(staged), creationDate);
    EXPECT_EQ(fileSystem->timestampSet(target), creationDate);
}

TEST_F(FinalCommitRunnerTest, ATargetMadeJustBeforeTheMoveIsACollisionThatRecordsNothing)
{
    writeFile(target, "user's file");

    const CommitOutcome outcome = run(FinalCommit::move(staged, target));

    EXPECT_EQ(outcome.kind, Kind::collision);
    EXPECT_TRUE(isDestinationExists(outcome.error));
    // The finish is called even for a collision, with no name, so that the store can close the
    // commit it opened.
    EXPECT_EQ(finished, (QList<std::optional<QString>> {std::nullopt}));
    EXPECT_EQ(readFile(target), "user's file");
    EXPECT_EQ(readFile(staged), "staged bytes");
}

TEST_F(FinalCommitRunnerTest, OtherFailuresAreTheTasksValue)
{
    directories->failFromCheck = 1;
    const CommitOutcome rootGone = run(FinalCommit::move(staged, target));
    EXPECT_EQ(rootGone.kind, Kind::failed);
    EXPECT_THROW(std::rethrow_exception(rootGone.error), test::RootChanged);
    // The root check comes before the date is set, so a replaced root leaves even the staged
    // file's date alone.
    EXPECT_FALSE(fileSystem->timestampSet(staged).has_value());

    // Zero turns the failing check off; the counter itself keeps running.
    directories->failFromCheck = 0;
    fileSystem->setFailure(Operation::synchronize, Error::posix(EIO));
    const CommitOutcome unsynced = run(FinalCommit::interrupted(staged));
    EXPECT_EQ(unsynced.kind, Kind::failed);
    EXPECT_EQ(finished, (QList<std::optional<QString>> {std::nullopt, std::nullopt}));
    // The date went on before the sync that failed; the file is taken over again next time.
    EXPECT_EQ(fileSystem->timestampSet(staged), creationDate);
}

TEST_F(FinalCommitRunnerTest, AnAdoptedFileMustBeUnchangedToTheNanosecond)
{
    writeFile(target, "staged bytes");
    // Taken after the last write, so it describes the file exactly as it lies and the first
    // adoption finds it unchanged.
    const FileItemIdentity identity = *fileSystem->fileStatus(target);
    const CommitOutcome adopted = run(FinalCommit::adopt(target, QStringLiteral("IMG_0001.jpg"), identity));
    EXPECT_EQ(adopted.kind, Kind::committed);
    // The recorded name is the one passed to `adopt`, with its lower-case extension, and not the
    // one in the file's path.
    EXPECT_EQ(adopted.filename, QStringLiteral("IMG_0001.jpg"));
    // An adopted file keeps its own date, although the request carries a creation date.
    EXPECT_FALSE(fileSystem->timestampSet(target).has_value());

    // Moves the modification time by a single nanosecond. A comparison in whole seconds would take
    // the file for unchanged and record it.
    ASSERT_EQ(sys::setModificationTime(target, identity.modificationSeconds, identity.modificationNanoseconds + 1), 0);
    const CommitOutcome changed = run(FinalCommit::adopt(target, QStringLiteral("IMG_0001.jpg"), identity));
    EXPECT_EQ(changed.kind, Kind::collision);
    EXPECT_TRUE(isDestinationExists(changed.error));
    EXPECT_EQ(finished, (QList<std::optional<QString>> {QStringLiteral("IMG_0001.jpg"), std::nullopt}));
}

TEST_F(FinalCommitRunnerTest, ATakeOverKeepsTheFileWhereItIsAndDatesIt)
{
    const CommitOutcome outcome = run(FinalCommit::interrupted(staged));
    EXPECT_EQ(outcome.kind, Kind::committed);
    // A take-over has no separate name to record, so the last part of the file's path is used,
    // here the staged name itself.
    EXPECT_EQ(outcome.filename, QStringLiteral(".lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"));
    EXPECT_EQ(fileSystem->callCount(Operation::moveItemExclusively), 0);
    // One sync for the file and one for its folder, with no rename between them.
    EXPECT_EQ(fileSystem->callCount(Operation::synchronize), 2);
    EXPECT_EQ(fileSystem->datedAtSync.value(staged), creationDate);
}

TEST_F(FinalCommitRunnerTest, AFinishedCommitClearsOnlyItsOwnSlot)
{
    creationDate.reset();
    // The second commit is held in its finish until the first has ended.
    std::optional<Continuation<void>> held;
    FinalCommitRunner::Request secondRequest = request(FinalCommit::move(staged, target));
    // Replaces the usual finish with one that suspends until the test resumes it, so the second
    // commit cannot end before the first.
    secondRequest.finish = [&held](std::optional<QString>) -> Task<void> {
        co_await withCheckedContinuation<void>([&held](Continuation<void> gate) { held.emplace(std::move(gate)); });
    };
    const TaskHandle<CommitOutcome> first = runner.begin(request(FinalCommit::interrupted(staged)));
    const TaskHandle<CommitOutcome> second = runner.begin(std::move(secondRequest));
    test::run(first.value());
    // The slot has belonged to the second commit since its begin. The end of the first must not
    // empty it, or a running commit would look finished.
    EXPECT_EQ(runner.finalCommitTask(), second);
    // The second commit gets to its finish at a turn of its own, so `held` has to be filled before
    // it can be resumed.
    ASSERT_TRUE(test::detail::spinUntil([&] { return held.has_value(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    held->resume();
    test::run(second.value());
    EXPECT_FALSE(runner.finalCommitTask().has_value());
    EXPECT_FALSE(fileSystem->timestampSet(target).has_value());
}

TEST_F(FinalCommitRunnerTest, TheDataIsDurableBeforeTheMoveAndTheNameAfter)
{
    creationDate.reset();
    EXPECT_EQ(run(FinalCommit::move(staged, target)).kind, Kind::committed);

    const QList<Call> expected = {{Operation::synchronize, staged},
                                  {Operation::moveItemExclusively, target},
                                  {Operation::synchronize, folder()}};
    EXPECT_EQ(fileSystem->journal(), expected);
    EXPECT_EQ(readFile(target), "staged bytes");
    // One check serves the whole move when the rename succeeds.
    EXPECT_EQ(directories->checks, 1);
}

// Notes each step with how many file calls and finishes had happened by then.
class RecordingSteps : public CommitStepObserver {
public:
    struct Seen {
        CommitStep step;
        qsizetype fileCalls;
        qsizetype finishes;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    // Keeps references, so the file system and the list of finishes must outlive this object.
    RecordingSteps(const FakeFileIOService& fileSystem, const QList<std::optional<QString>>& finished)
        : m_fileSystem(fileSystem)
        , m_finished(finished)
    {
    }
    void reached(CommitStep step, const QString&) const override
    {
        // Guards `m_seen`, so that steps can be reported on one thread while a test reads them on
        // another.
        const std::lock_guard lock(m_mutex);
        m_seen.append({step, m_fileSystem.journal().size(), m_finished.size()});
    }
    QList<Seen> seen() const
    {
        const std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    const FakeFileIOService& m_fileSystem;
    const QList<std::optional<QString>>& m_finished;
    mutable std::mutex m_mutex;
    mutable QList<Seen> m_seen;
};

// Steps come after the file calls that make them so, the record last; a refused
// rename stops the steps at the staged file.
TEST_F(FinalCommitRunnerTest, EachStepIsToldOnceItIsDoneAndTheRecordLast)
{
    using Seen = RecordingSteps::Seen;
    creationDate.reset();
    const struct {
        const char* name;
        bool targetTaken;
        // Each entry holds the step, the file calls made by then and the finishes made by then. A
        // full move reads 1, 2, 3 calls for sync, rename and folder sync; the record adds no call
        // but raises the finishes to 1.
        QList<Seen> expected;
    } cases[] = {
        {"moved", false,
         {{CommitStep::stagedDurable, 1, 0}, {CommitStep::renamed, 2, 0}, {CommitStep::folderDurable, 3, 0},
          {CommitStep::recorded, 3, 1}}},
        {"target taken", true, {{CommitStep::stagedDurable, 1, 0}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QFile::remove(target);
        writeFile(staged, "staged bytes");
        if (entry.targetTaken)
            writeFile(target, "user's file");
        // A new file system and an emptied list make both counts start at zero. They have to be in
        // place before the observer and the request are built, since both use them.
        fileSystem = std::make_shared<SyncFailingFileSystem>();
        finished.clear();
        const auto steps = std::make_shared<RecordingSteps>(*fileSystem, finished);
        FinalCommitRunner watched(steps);
        test::run(watched.begin(request(FinalCommit::move(staged, target))).value());
        EXPECT_EQ(steps->seen(), entry.expected);
    }
}

TEST_F(FinalCommitRunnerTest, AFailedSyncOrMoveFailsTheCommit)
{
    creationDate.reset();
    const QString targetFolder = folder();
    const struct {
        const char* name;
        QString failingSync;
        bool moveFails;
        QList<Call> journal;
        // After a failed folder sync the rename stands: the commit counts as failed although the
        // bytes lie under the target's name.
        bool moved;
    } cases[] = {
        {"staged data", staged, false, {{Operation::synchronize, staged}}, false},
        {"move", {}, true, {{Operation::synchronize, staged}, {Operation::moveItemExclusively, target}}, false},
        {"folder",
         targetFolder,
         false,
         {{Operation::synchronize, staged},
          {Operation::moveItemExclusively, target},
          {Operation::synchronize, targetFolder}},
         true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        fileSystem = std::make_shared<SyncFailingFileSystem>();
        fileSystem->failingPath = entry.failingSync;
        if (entry.moveFails)
            fileSystem->setFailure(Operation::moveItemExclusively, Error::posix(EIO));
        EXPECT_TRUE(failure(FinalCommit::move(staged, target)).isPosix(EIO));
        EXPECT_EQ(fileSystem->journal(), entry.journal);
        EXPECT_EQ(readFile(entry.moved ? target : staged), "staged bytes");
        // Moves the file back to its staged name for the next pass.
        if (entry.moved) {
            ASSERT_TRUE(QFile::rename(target, staged));
        }
    }
}

TEST_F(FinalCommitRunnerTest, ATakenTargetIsACollisionThatLeavesBothFiles)
{
    writeFile(target, "user's file");
    const Error error = failure(FinalCommit::move(staged, target));
    EXPECT_TRUE(FileIOService::isDestinationExistsError(error));
    EXPECT_EQ(readFile(target), "user's file");
    EXPECT_EQ(readFile(staged), "staged bytes");
    // The second check follows the refused rename, to tell a taken name from a root that was
    // replaced meanwhile.
    EXPECT_EQ(directories->checks, 2);
}

TEST_F(FinalCommitRunnerTest, AReplacedRootOutranksTheMoveError)
{
    writeFile(target, "user's file");
    // Lets the check before the steps pass and fails the one after the refused rename, so two
    // errors compete and the root's wins.
    directories->failFromCheck = 2;
    EXPECT_EQ(failure(FinalCommit::move(staged, target)).description(), QStringLiteral("root changed"));
    const qsizetype callsBefore = fileSystem->journal().size();
    // With the counter back at zero the very first check fails, and no file call is added to the
    // journal.
    directories->checks = 0;
    directories->failFromCheck = 1;
    EXPECT_EQ(failure(FinalCommit::move(staged, target)).description(), QStringLiteral("root changed"));
    EXPECT_EQ(fileSystem->journal().size(), callsBefore);
}

// Three staged files of one group: two in the folder, one in a subfolder of it.
class FinalCommitGroupBarrierTest : public FinalCommitRunnerTest {
protected:
    void SetUp() override
    {
        FinalCommitRunnerTest::SetUp();
        ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("videos")));
        // The bytes name the target they belong to, so two files swapped by the group would be
        // noticed.
        for (const auto& move : moves)
            writeFile(move.staged, "bytes of " + move.target.toUtf8());
    }
    QList<std::exception_ptr> commit(const CommitStepObserver* steps = nullptr)
    {
        // Calls the barrier's file steps directly, without a runner, so no store is flushed and no
        // record finished. The result has one entry per move, in the same order, and a null entry
        // means a durable rename.
        return FinalCommitRunner::commitMoves(*fileSystem, *directories, moves, steps);
    }
    // Under its final name with its own bytes, or still hidden under its staged one.
    void expectRenamed(const QList<bool>& renamed)
    {
        for (qsizetype i = 0; i < moves.size(); ++i) {
            SCOPED_TRACE(i);
            const QString& where = renamed[i] ? moves[i].target : moves[i].staged;
            EXPECT_EQ(readFile(where), "bytes of " + moves[i].target.toUtf8());
            // Checks the other name too: a file found under both names, or left behind under the
            // old one, is an error.
            EXPECT_FALSE(QFile::exists(renamed[i] ? moves[i].staged : moves[i].target));
        }
    }

    // Declared before `moves`, whose initializer uses it; members are initialized in the order of
    // their declaration.
    const QString videos = folder() + QStringLiteral("/videos");
    // The dates are one second apart and the third is absent, so a date put on the wrong member
    // shows. The second target lies in another folder, which gives the group two folders to sync.
    const QList<FinalCommitRunner::StagedMove> moves = {
        {path(".lumvale-1.tmp"), path("IMG_0001.JPG"), Date::fromUnixSeconds(1'700'000'001)},
        {path(".lumvale-2.tmp"), videos + QStringLiteral("/IMG_0001.MOV"), Date::fromUnixSeconds(1'700'000'002)},
        {path(".lumvale-3.tmp"), path("IMG_0002.JPG"), std::nullopt},
    };
};

// Every staged file is dated and durable before the first rename, the renames go
// in the group's order, and each touched folder is synced once, after them all.
TEST_F(FinalCommitGroupBarrierTest, TheGroupSharesOneSyncPerFolderAfterItsRenamesInOrder)
{
    const QList<std::exception_ptr> refusals = commit();

    EXPECT_EQ(refusals, (QList<std::exception_ptr>{nullptr, nullptr, nullptr}));
    // Eight calls: three staged syncs, three renames, then the folder and its subfolder. Two
    // members share the folder, yet it is synced once.
    const QList<Call> expected = {
        {Operation::synchronize, moves[0].staged},        {Operation::synchronize, moves[1].staged},
        {Operation::synchronize, moves[2].staged},        {Operation::moveItemExclusively, moves[0].target},
        {Operation::moveItemExclusively, moves[1].target}, {Operation::moveItemExclusively, moves[2].target},
        {Operation::synchronize, folder()},               {Operation::synchronize, videos},
    };
    EXPECT_EQ(fileSystem->journal(), expected);
    for (const auto& move : moves) {
        EXPECT_EQ(fileSystem->datedAtSync.value(move.staged), move.date);
        EXPECT_EQ(fileSystem->timestampSet(move.target), move.date);
    }
    expectRenamed({true, true, true});
    // The root is checked once for the whole group, not once per member.
    EXPECT_EQ(directories->checks, 1);
}

// A taken name leaves only its member out, hidden and unrenamed; the others go on,
// and the folder only they touched is the one synced.
TEST_F(FinalCommitGroupBarrierTest, ATakenTargetLeavesOnlyItsMemberOutOfTheGroup)
{
    writeFile(moves[1].target, "user's video");
    const auto steps = std::make_shared<RecordingSteps>(*fileSystem, finished);

    const QList<std::exception_ptr> refusals = commit(steps.get());

    ASSERT_EQ(refusals.size(), 3);
    EXPECT_FALSE(refusals[0]);
    EXPECT_TRUE(refusals[1] && isDestinationExists(refusals[1]));
    EXPECT_FALSE(refusals[2]);
    EXPECT_EQ(readFile(moves[1].target), "user's video");
    EXPECT_EQ(readFile(moves[1].staged), "bytes of " + moves[1].target.toUtf8());
    EXPECT_EQ(readFile(moves[0].target), "bytes of " + moves[0].target.toUtf8());
    EXPECT_EQ(readFile(moves[2].target), "bytes of " + moves[2].target.toUtf8());
    // The subfolder is missing from the end of the journal: its only rename was refused, so there
    // is no new name in it to make durable.
    EXPECT_EQ(fileSystem->journal().constLast(), (Call{Operation::synchronize, folder()}));
    // Three staged files plus one folder.
    EXPECT_EQ(fileSystem->callCount(Operation::synchronize), 4);
    using Seen = RecordingSteps::Seen;
    // The staged steps are told once all three syncs are done, hence 3 each time. The first rename
    // is call 4, the refused one is call 5 and is not told, and the third is call 6. The folder
    // sync is call 7 and serves both renamed members.
    const QList<Seen> expected = {{CommitStep::stagedDurable, 3, 0}, {CommitStep::stagedDurable, 3, 0},
                                  {CommitStep::stagedDurable, 3, 0}, {CommitStep::renamed, 4, 0},
                                  {CommitStep::renamed, 6, 0},       {CommitStep::folderDurable, 7, 0},
                                  {CommitStep::folderDurable, 7, 0}};
    EXPECT_EQ(steps->seen(), expected);
    // One refused rename is enough to have the root checked again.
    EXPECT_EQ(directories->checks, 2);
}

// A member fails only for its own failed step, the others going on; a replaced root or a failed
// sync of the whole volume, which served every member, fails the whole group where it stood.
TEST_F(FinalCommitGroupBarrierTest, EachMemberFailsOnlyForItsOwnStepAndTheWholeGroupForAStepTheyShare)
{
    const struct {
        const char* name;
        QString failingSync;
        // How many renames fail, from the first, and with which error.
        int failingMoves;
        int moveError;
        int failFromCheck;
        bool volumeSyncFails;
        // Says where each file lies afterwards, which is not the same as success: with a failed
        // subfolder sync the second member is renamed and still reports EIO.
        QList<bool> renamed;
        // Per member: 0 for a durable rename, else its errno; empty when the group throws `groupError`.
        QList<int> memberErrors;
        const char* groupError;
    } cases[] = {
        {"second staged sync", moves[1].staged, 0, 0, 0, false, {true, false, true}, {0, EIO, 0}, nullptr},
        {"first rename on a full disk", {}, 1, ENOSPC, 0, false, {false, true, true}, {ENOSPC, 0, 0}, nullptr},
        {"every rename", {}, -1, EIO, 0, false, {false, false, false}, {EIO, EIO, EIO}, nullptr},
        {"subfolder sync", videos, 0, 0, 0, false, {true, true, true}, {0, EIO, 0}, nullptr},
        {"rename then root", {}, -1, EIO, 2, false, {false, false, false}, {}, "root changed"},
        {"root before any step", {}, 0, 0, 1, false, {false, false, false}, {}, "root changed"},
        {"volume sync", {}, 0, 0, 0, true, {false, false, false}, {}, "EIO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fileSystem = std::make_shared<SyncFailingFileSystem>();
        fileSystem->failingPath = c.failingSync;
        // Both flags go together: the file system has to claim that it syncs the volume whole, and
        // then that sync has to fail.
        fileSystem->syncsVolumeWhole = c.volumeSyncFails;
        fileSystem->volumeSyncFails = c.volumeSyncFails;
        // The count limits how many renames fail, beginning with the first: 1 refuses only the
        // first member, -1 refuses them all.
        if (c.failingMoves != 0)
            fileSystem->setFailure(Operation::moveItemExclusively, Error::posix(c.moveError), c.failingMoves);
        // The counter would otherwise run on from the case before, and a failure set for check 2
        // would hit the first check.
        directories->checks = 0;
        directories->failFromCheck = c.failFromCheck;
        // There are two ways to fail: errors of single members are returned in the list, while a
        // failure of a shared step is thrown for the whole group.
        try {
            const QList<std::exception_ptr> failures = commit();
            EXPECT_FALSE(c.groupError) << "the group went through";
            ASSERT_EQ(failures.size(), c.memberErrors.size());
            for (qsizetype i = 0; i < failures.size(); ++i) {
                SCOPED_TRACE(i);
                if (c.memberErrors[i] == 0) {
                    EXPECT_FALSE(failures[i]);
                    continue;
                }
                EXPECT_TRUE(isPosix(failures[i], c.memberErrors[i]));
            }
        } catch (const Error& error) {
            ASSERT_TRUE(c.groupError) << error.description().toStdString();
            // "EIO" stands for the error code itself, which is compared as a code; other texts are
            // compared with the error's description.
            if (QByteArray(c.groupError) == "EIO")
                EXPECT_TRUE(error.isPosix(EIO));
            else
                EXPECT_EQ(error.description(), QString::fromUtf8(c.groupError));
        }
        expectRenamed(c.renamed);
        // Returns the renamed files to their staged names, so that the next case again starts with
        // three staged files.
        for (qsizetype i = 0; i < moves.size(); ++i) {
            if (c.renamed[i]) {
                ASSERT_TRUE(QFile::rename(moves[i].target, moves[i].staged));
            }
        }
    }
}

// A store's record side that notes, in one log, each flush (with how many file calls
// came before it) and each finish (with its members' names); a flush may be held or fail.
class NotingRecording : public FinalCommitRecording {
public:
    NotingRecording(QString store, QStringList& log, const FakeFileIOService& fileSystem)
        : m_store(std::move(store))
        , m_log(log)
        , m_fileSystem(fileSystem)
    {
    }
    // The object's own address is the key, so moves given the same recording are flushed and
    // finished together, and those with another recording are kept apart.
    const void* storeKey() const override { return this; }
    Task<void> flush() const override
    {
        // Logged before the flush can be held or fail, so the line proves only that the flush
        // began.
        m_log << u"flush %1 after %2"_qs.arg(m_store).arg(m_fileSystem.journal().size());
        if (holdsFlush) {
            co_await withCheckedContinuation<void>(
                [this](Continuation<void> resumed) { held.emplace(std::move(resumed)); });
        }
        // Comes after the hold, so a flush that is both held and failing throws only once it has
        // been resumed.
        if (failsFlush)
            throw Error::posix(EIO);
    }
    Task<void> finish(QList<End> ends) const override
    {
        QStringList names;
        // A member closed without a recorded name appears as "-", which keeps its place in the
        // order visible.
        for (const End& end : ends)
            names << end.second.value_or(u"-"_qs);
        m_log << u"finish %1 %2 after %3"_qs.arg(m_store, names.join(u','),
                                                QString::number(m_fileSystem.journal().size()));
        co_return;
    }

    bool failsFlush = false;
    bool holdsFlush = false;
    // Filled while a flush is suspended. Mutable, because `flush` is const.
    mutable std::optional<Continuation<void>> held;

private:
    QString m_store;
    QStringList& m_log;
    const FakeFileIOService& m_fileSystem;
};

// Moves begun while no barrier runs, or while one does, and what their barriers do.
class FinalCommitRunnerGroupTest : public FinalCommitGroupBarrierTest {
protected:
    TaskHandle<CommitOutcome> begin(qsizetype member, std::shared_ptr<const FinalCommitRecording> recording)
    {
        return begin(runner, member, std::move(recording));
    }
    TaskHandle<CommitOutcome> begin(FinalCommitRunner& on, qsizetype member,
                                    std::shared_ptr<const FinalCommitRecording> recording)
    {
        const auto& move = moves[member];
        // `this->` is needed here, since the local variable has the same name as the method.
        FinalCommitRunner::Request request = this->request(FinalCommit::move(move.staged, move.target));
        // Replaces the fixture's date by the member's own, which for the third member means no
        // date.
        request.creationDate = move.date;
        request.recording = std::move(recording);
        return on.begin(std::move(request));
    }
    bool waitForHeldFlush()
    {
        // Waits until the timeline's flush has suspended, which is the point where a barrier has
        // started but has not yet touched a file.
        return test::detail::spinUntil([this] { return timeline->held.has_value(); },
                                       QDeadlineTimer(lv::test::defaultRunDeadline));
    }
    QList<Kind> kinds(const QList<TaskHandle<CommitOutcome>>& handles)
    {
        QList<Kind> result;
        // Waits for the tasks one after the other; the order of the results is that of the
        // handles, not that in which they ended.
        for (const auto& handle : handles)
            result << test::run(handle.value()).kind;
        return result;
    }

    QStringList log;
    // Refers to the file system created with the fixture. A test built on this fixture must keep
    // that one, as replacing it would leave the reference dangling.
    std::shared_ptr<NotingRecording> timeline = std::make_shared<NotingRecording>(u"timeline"_qs, log, *fileSystem);
    std::shared_ptr<NotingRecording> collections
        = std::make_shared<NotingRecording>(u"collections"_qs, log, *fileSystem);
};

// One flush per store before the first file call, the group's eight file calls, then
// one finish per store with its members in their order.
TEST_F(FinalCommitRunnerGroupTest, MovesBegunTogetherShareOneBarrierBetweenOneFlushAndOneFinishPerStore)
{
    // Begun without giving the loop a turn in between, so the three moves form one group.
    const QList<TaskHandle<CommitOutcome>> handles = {begin(0, timeline), begin(1, collections), begin(2, timeline)};

    EXPECT_EQ(kinds(handles), (QList<Kind>{Kind::committed, Kind::committed, Kind::committed}));
    // The flushes come at 0, before any file call. The finishes come at 8, after three staged
    // syncs, three renames and two folder syncs. The stores appear in the order of their first
    // members.
    EXPECT_EQ(log, (QStringList{u"flush timeline after 0"_qs, u"flush collections after 0"_qs,
                                u"finish timeline IMG_0001.JPG,IMG_0002.JPG after 8"_qs,
                                u"finish collections IMG_0001.MOV after 8"_qs}));
    expectRenamed({true, true, true});
    EXPECT_EQ(directories->checks, 1);
    EXPECT_FALSE(runner.finalCommitTask().has_value());
}

// A store that cannot make the in-progress lines durable fails its own members before any
// file call of theirs, their commits closed with nothing recorded; the other store's go on.
TEST_F(FinalCommitRunnerGroupTest, AFailedFlushFailsOnlyTheMembersOfItsStoreBeforeAnyRenameOfTheirs)
{
    collections->failsFlush = true;
    const QList<TaskHandle<CommitOutcome>> handles = {begin(0, timeline), begin(1, collections), begin(2, timeline)};

    EXPECT_EQ(kinds(handles), (QList<Kind>{Kind::committed, Kind::failed, Kind::committed}));
    EXPECT_EQ(fileSystem->callCount(Operation::moveItemExclusively), 2);
    // The two timeline members make five calls: two staged syncs, two renames and one sync of the
    // folder they share. The failed store is still finished, with "-", because its commit has to
    // be closed.
    EXPECT_EQ(log, (QStringList{u"flush timeline after 0"_qs, u"flush collections after 0"_qs,
                                u"finish timeline IMG_0001.JPG,IMG_0002.JPG after 5"_qs,
                                u"finish collections - after 5"_qs}));
    expectRenamed({true, false, true});
}

// A rename the full disk refuses fails its member alone; the others are renamed and recorded done.
TEST_F(FinalCommitRunnerGroupTest, ARefusedRenameFailsOnlyItsMemberAndTheOthersAreRecorded)
{
    // The limit of 1 makes only the first rename fail, which is that of member 0.
    fileSystem->setFailure(Operation::moveItemExclusively, Error::posix(ENOSPC), 1);
    const QList<TaskHandle<CommitOutcome>> handles = {begin(0, timeline), begin(1, collections), begin(2, timeline)};

    EXPECT_EQ(kinds(handles), (QList<Kind>{Kind::failed, Kind::committed, Kind::committed}));
    EXPECT_TRUE(isPosix(test::run(handles[0].value()).error, ENOSPC));
    // Skips the two flush lines. The count is 8 as in a full group: the refused rename is
    // journaled too, and the folder still needs its sync because member 2 was renamed into it.
    EXPECT_EQ(log.mid(2), (QStringList{u"finish timeline -,IMG_0002.JPG after 8"_qs,
                                       u"finish collections IMG_0001.MOV after 8"_qs}));
    expectRenamed({false, true, true});
}

// Moves begun while a barrier runs wait for it and go through the next one together;
// the first group's record is finished before the second group's first file call.
TEST_F(FinalCommitRunnerGroupTest, MovesBegunDuringABarrierJoinTheNextGroup)
{
    timeline->holdsFlush = true;
    const TaskHandle<CommitOutcome> first = begin(0, timeline);
    ASSERT_TRUE(waitForHeldFlush());
    // Switched off before the first flush is resumed, so that the next group's flush does not
    // suspend as well and leave the test waiting.
    timeline->holdsFlush = false;
    const QList<TaskHandle<CommitOutcome>> later = {begin(1, timeline), begin(2, timeline)};
    // Gives the runner turns in which it could wrongly start the later moves; they have to stay
    // queued behind the held barrier.
    test::settle();
    // Empties `held` before resuming, so that the code that runs on finds no used continuation
    // there.
    std::exchange(timeline->held, std::nullopt)->resume();

    EXPECT_EQ(kinds({first, later[0], later[1]}), (QList<Kind>{Kind::committed, Kind::committed, Kind::committed}));
    // The first group makes three calls: sync, rename, folder. The second adds six, two of each,
    // as its members go to different folders, which gives 9. Its flush at 3 shows that it began
    // after the first group's finish.
    EXPECT_EQ(log, (QStringList{u"flush timeline after 0"_qs, u"finish timeline IMG_0001.JPG after 3"_qs,
                                u"flush timeline after 3"_qs,
                                u"finish timeline IMG_0001.MOV,IMG_0002.JPG after 9"_qs}));
    // One root check for each of the two barriers.
    EXPECT_EQ(directories->checks, 2);
}

// The runner goes (its exporter with it) while a group waits for its store's flush and
// another move waits behind it: no file is touched after that, every member fails and
// each store's commits are closed with nothing recorded.
TEST_F(FinalCommitRunnerGroupTest, ARunnerDestroyedDuringABarrierStartsNoFurtherStep)
{
    auto owned = std::make_unique<FinalCommitRunner>();
    timeline->holdsFlush = true;
    const TaskHandle<CommitOutcome> first = begin(*owned, 0, timeline);
    ASSERT_TRUE(waitForHeldFlush());
    const TaskHandle<CommitOutcome> waiting = begin(*owned, 1, collections);
    test::settle();
    // The first group is suspended in its flush at this moment. The task handles are independent
    // of the runner and can still be waited for.
    owned.reset();
    std::exchange(timeline->held, std::nullopt)->resume();

    EXPECT_EQ(kinds({first, waiting}), (QList<Kind>{Kind::failed, Kind::failed}));
    EXPECT_TRUE(fileSystem->journal().isEmpty());
    // There is no flush line for the collections: the waiting move is failed before its group
    // starts, and its store is only told to close the commit.
    EXPECT_EQ(log, (QStringList{u"flush timeline after 0"_qs, u"finish timeline - after 0"_qs,
                                u"finish collections - after 0"_qs}));
    expectRenamed({false, false, false});
}

// Moves whose jobs handed off wait while another job stages; the group goes through
// one barrier once no job stages (release) or once a member's job waits for it.
TEST_F(FinalCommitRunnerGroupTest, AGroupIsHeldOpenWhileAnotherJobStages)
{
    struct Case {
        const char* name;
        // The last move's job goes on only once the move is renamed.
        bool lastWaits;
    };
    for (const Case c : {Case{"released", false}, Case{"a job waits", true}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Both cases use the same file system, so the counts expected below are relative to this
        // one.
        const qsizetype before = fileSystem->journal().size();
        bool staging = true;
        int handOffs = 0;
        // The third argument is asked whether a job is still staging; as long as it says yes, the
        // runner may hold a group open.
        FinalCommitRunner holding(nullptr, nullptr, [&staging] { return staging; });
        QList<TaskHandle<CommitOutcome>> handles;
        for (qsizetype member = 0; member < moves.size(); ++member) {
            const auto& move = moves[member];
            FinalCommitRunner::Request request = this->request(FinalCommit::move(move.staged, move.target));
            request.recording = timeline;
            // A move with a hand-off lets its job go on, so it can wait. One without keeps its job
            // waiting, which is what forces the group through in the second case.
            if (!c.lastWaits || member + 1 < moves.size())
                request.handOff = [&handOffs] { ++handOffs; };
            handles << holding.begin(std::move(request));
            // Gives the runner a chance to start after each move. It must not use it while the
            // group is held open.
            test::settle();
        }
        if (!c.lastWaits) {
            EXPECT_EQ(handOffs, 3);
            // All three jobs were handed off, yet no flush and no file call has happened.
            EXPECT_TRUE(log.isEmpty());
            EXPECT_EQ(fileSystem->journal().size(), before);
            // Changed before the release, so that the runner finds no staging job when it looks
            // again.
            staging = false;
            holding.release();
        }

        EXPECT_EQ(kinds(handles), (QList<Kind>{Kind::committed, Kind::committed, Kind::committed}));
        EXPECT_EQ(handOffs, c.lastWaits ? 2 : 3);
        // One flush and one finish for three moves that were begun in different turns: they did go
        // through as one group, with its usual eight calls.
        EXPECT_EQ(log, (QStringList{u"flush timeline after %1"_qs.arg(before),
                                    u"finish timeline IMG_0001.JPG,IMG_0001.MOV,IMG_0002.JPG after %1"_qs.arg(
                                        before + 8)}));
        expectRenamed({true, true, true});
        for (const auto& move : moves)
            ASSERT_TRUE(QFile::rename(move.target, move.staged));
    }
}

// Runs each closure on the main thread once released, so that a test decides when a sync ahead ends.
class HeldIO : public DestinationIOExecuting {
public:
    qsizetype heldCount() const { return m_held.size(); }
    void releaseAll()
    {
        // Takes the list out first, so that work queued by a resumed task goes into a new list and
        // stays held until the next release.
        for (auto& [work, done] : std::exchange(m_held, {})) {
            try {
                work();
                done.resume();
            } catch (...) {
                // Passes the closure's exception to the task that waits for it, as an executor
                // that ran the work itself would let it see.
                done.resumeThrowing(std::current_exception());
            }
        }
    }

protected:
    Task<void> runBlocking(std::function<void()> work) override
    {
        Task<void> held = withCheckedContinuation<void>([this, &work](Continuation<void> done) {
            // Moves the closure out of the coroutine's parameter. Nothing runs until `releaseAll`,
            // and the caller stays suspended until then.
            m_held.append({std::move(work), std::move(done)});
        });
        co_await std::move(held);
    }

private:
    QList<std::pair<std::function<void()>, Continuation<void>>> m_held;
};

// Staged files dated and synced ahead, beside the destination's executor, while their commits are prepared.
class FinalCommitRunnerSyncAheadTest : public FinalCommitRunnerGroupTest {
protected:
    void syncAhead(qsizetype member) { ahead.syncAhead(fileSystem, moves[member].staged, moves[member].date); }
    int syncsOf(const QString& path) const
    {
        // Counts the syncs of one path in the whole journal, so a file synced both ahead and in
        // the barrier would give 2.
        return int(std::ranges::count(fileSystem->journal(), Call{Operation::synchronize, path}));
    }

    // Declared before the runner that is built with it. It is separate from `io`, the
    // destination's executor, so a held sync does not occupy that one.
    const std::shared_ptr<HeldIO> syncIO = std::make_shared<HeldIO>();
    FinalCommitRunner ahead {nullptr, syncIO};
};

// The barrier waits for the sync ahead after its flush, and then only renames; the folder is
// synced on the sync queue, with the destination's executor free meanwhile, before the finish.
TEST_F(FinalCommitRunnerSyncAheadTest, TheBarrierWaitsForTheSyncAheadAndDoesNotSyncTheFileAgain)
{
    syncAhead(0);
    const TaskHandle<CommitOutcome> handle = begin(ahead, 0, timeline);
    // The flush line shows that the barrier has begun. After it the barrier has to stop, because
    // the sync ahead is still held.
    ASSERT_TRUE(
        test::detail::spinUntil([this] { return !log.isEmpty(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    test::settle();
    EXPECT_FALSE(handle.isFinished());
    EXPECT_TRUE(fileSystem->journal().isEmpty());

    // Runs the staged file's sync. The barrier then renames the file and queues the folder's sync,
    // which is held in its turn.
    syncIO->releaseAll();
    ASSERT_TRUE(test::detail::spinUntil([this] { return syncIO->heldCount() == 1; },
                                        QDeadlineTimer(lv::test::defaultRunDeadline)));
    // An empty job that gets through proves that the destination's executor is free while the
    // folder's sync is held.
    test::run(io->run([] {}));
    test::settle();
    EXPECT_FALSE(handle.isFinished());
    EXPECT_EQ(log.size(), 1);
    // The two calls are the sync made ahead and the rename. The log still has only its flush line,
    // so nothing is recorded before the folder is durable.
    EXPECT_EQ(fileSystem->journal().size(), 2);

    syncIO->releaseAll();
    EXPECT_EQ(test::run(handle.value()).kind, Kind::committed);
    const QList<Call> expected = {{Operation::synchronize, moves[0].staged},
                                  {Operation::moveItemExclusively, moves[0].target},
                                  {Operation::synchronize, folder()}};
    EXPECT_EQ(fileSystem->journal(), expected);
    EXPECT_EQ(log.constLast(), u"finish timeline IMG_0001.JPG after 3"_qs);
    EXPECT_EQ(fileSystem->datedAtSync.value(moves[0].staged), moves[0].date);
    EXPECT_EQ(fileSystem->timestampSet(moves[0].target), moves[0].date);
    expectRenamed({true, false, false});
}

// Each renamed member is told so while its folder's sync is still held; a refused one never is.
TEST_F(FinalCommitRunnerSyncAheadTest, EachRenamedMemberIsToldBeforeItsFolderIsSynced)
{
    writeFile(moves[1].target, "user's video");
    QList<qsizetype> told;
    QList<TaskHandle<CommitOutcome>> handles;
    for (qsizetype member = 0; member < moves.size(); ++member) {
        FinalCommitRunner::Request request = this->request(FinalCommit::move(moves[member].staged, moves[member].target));
        request.recording = timeline;
        // Keeps the member's index, so the list shows both who was told and in which order.
        request.renamed = [&told, member] { told << member; };
        handles << ahead.begin(std::move(request));
    }
    // No file was synced ahead here, so the one held closure is the folder's sync, which comes
    // after the renames.
    ASSERT_TRUE(test::detail::spinUntil([this] { return syncIO->heldCount() == 1; },
                                        QDeadlineTimer(lv::test::defaultRunDeadline)));
    test::settle();
    // Members 0 and 2 were renamed; member 1 met the user's video and is left out.
    EXPECT_EQ(told, (QList<qsizetype>{0, 2}));
    EXPECT_EQ(syncsOf(folder()), 0);

    syncIO->releaseAll();
    EXPECT_EQ(kinds(handles), (QList<Kind>{Kind::committed, Kind::collision, Kind::committed}));
    EXPECT_EQ(syncsOf(folder()), 1);
    EXPECT_EQ(told, (QList<qsizetype>{0, 2}));
}

// A failed sync ahead fails the group where the barrier's own sync would have, after its root
// check, without syncing again; a failed flush still waits for the sync before the files are left.
TEST_F(FinalCommitRunnerSyncAheadTest, AFailedSyncAheadOrFlushFailsTheGroupWithNothingRenamed)
{
    struct Case {
        const char* name;
        bool syncFails;
        bool rootGone;
        bool flushFails;
    };
    for (const Case& c : {Case{"sync fails", true, false, false}, Case{"root replaced", true, true, false},
                          Case{"flush fails", false, false, true}}) {
        SCOPED_TRACE(c.name);
        fileSystem->failingPath = c.syncFails ? moves[0].staged : QString();
        // The counter is not reset between cases, which does no harm here: a failure set from
        // check 1 applies to any later check too.
        directories->failFromCheck = c.rootGone ? 1 : 0;
        timeline->failsFlush = c.flushFails;
        const qsizetype callsBefore = fileSystem->journal().size();
        syncAhead(0);
        const TaskHandle<CommitOutcome> handle = begin(ahead, 0, timeline);
        // Waits for both the held sync and the flush line, so that the release comes when the
        // barrier has already reached its wait.
        ASSERT_TRUE(test::detail::spinUntil([this] { return syncIO->heldCount() == 1 && !log.isEmpty(); },
                                            QDeadlineTimer(lv::test::defaultRunDeadline)));
        test::settle();
        // Holds for the failing flush as well: the commit must not end while a sync may still be
        // working on the staged file.
        EXPECT_FALSE(handle.isFinished());
        syncIO->releaseAll();

        const CommitOutcome outcome = test::run(handle.value());
        EXPECT_EQ(outcome.kind, Kind::failed);
        // In this case the sync fails too; the root's error is the one reported.
        if (c.rootGone)
            EXPECT_THROW(std::rethrow_exception(outcome.error), test::RootChanged);
        else
            EXPECT_THROW(std::rethrow_exception(outcome.error), Error);
        // One single call, the sync made ahead. It is neither repeated by the barrier nor followed
        // by a rename.
        EXPECT_EQ(fileSystem->journal().mid(callsBefore), (QList<Call>{{Operation::synchronize, moves[0].staged}}));
        EXPECT_EQ(log.last(), u"finish timeline - after %1"_qs.arg(callsBefore + 1));
        expectRenamed({false, false, false});
        log.clear();
    }
}

// A sync nobody takes over is waited for before its file goes; a later move from the file syncs it itself.
TEST_F(FinalCommitRunnerSyncAheadTest, ASyncNoMoveTookOverIsWaitedForAndForgotten)
{
    syncAhead(0);
    // Spawned as a task of its own, since it cannot end before the held sync is released.
    const TaskHandle<void> forgetting = spawn([this] { return ahead.forgetSyncAhead(moves[0].staged); });
    test::settle();
    EXPECT_FALSE(forgetting.isFinished());
    syncIO->releaseAll();
    test::run(forgetting.value());
    EXPECT_EQ(syncsOf(moves[0].staged), 1);

    // Synced by the barrier this time; only the folder's sync goes to the sync queue.
    const TaskHandle<CommitOutcome> committing = begin(ahead, 0, timeline);
    ASSERT_TRUE(test::detail::spinUntil([this] { return syncIO->heldCount() == 1; },
                                        QDeadlineTimer(lv::test::defaultRunDeadline)));
    // The first sync was forgotten, so the barrier does not rely on it and syncs the file again.
    EXPECT_EQ(syncsOf(moves[0].staged), 2);
    syncIO->releaseAll();
    EXPECT_EQ(test::run(committing.value()).kind, Kind::committed);
    EXPECT_EQ(syncsOf(folder()), 1);
    expectRenamed({true, false, false});
}

TEST_F(FinalCommitRunnerTest, ATakeOverSyncsTheFileAndItsFolder)
{
    run(FinalCommit::interrupted(staged));
    // The file comes before its folder, so that a durable name does not point to bytes that are
    // not yet durable.
    const QList<Call> expected = {{Operation::synchronize, staged}, {Operation::synchronize, folder()}};
    EXPECT_EQ(fileSystem->journal(), expected);
}

TEST_F(FinalCommitRunnerTest, AMissingOrUnreadableAdoptedFileIsACollision)
{
    const FileItemIdentity identity = *fileSystem->fileStatus(staged);
    EXPECT_EQ(run(FinalCommit::adopt(staged, QStringLiteral("staged"), identity)).kind, Kind::committed);
    // Nothing lies at `target`, so the file cannot be confirmed and nothing may be recorded for
    // it.
    EXPECT_EQ(run(FinalCommit::adopt(target, QStringLiteral("IMG_0001.JPG"), identity)).kind, Kind::collision);
    // From here the status of the staged file, which was adopted a moment ago, cannot be read.
    // That is treated like a missing file, not as a failure of its own.
    fileSystem->setFailure(Operation::fileStatus, Error::posix(EACCES));
    EXPECT_EQ(run(FinalCommit::adopt(staged, QStringLiteral("staged"), identity)).kind, Kind::collision);
}


// The syncs and moves of a journal: what makes data and names durable, in order.
QList<Call> durabilitySteps(const QList<Call>& journal)
{
    QList<Call> steps;
    for (const Call& call : journal) {
        // Leaves out other journaled calls, such as status reads, which have no part in the order
        // under test.
        if (call.operation == Operation::synchronize || call.operation == Operation::moveItemExclusively)
            steps.append(call);
    }
    return steps;
}

Call synced(const QString& path)
{
    // Cleans the path, so that two spellings of one folder compare as equal.
    return {Operation::synchronize, QDir::cleanPath(path)};
}

TEST_F(FinalCommitRunnerTest, WhatADoneLineOrASettingsSaveNamesIsSyncedBeforeItInOrder)
{
    creationDate.reset();
    const QString root = folder();
    const QString month = root + QStringLiteral("/2024/05");
    const QString history = root + QStringLiteral("/state/ExportRecords/D1");
    const QString settingsFolder = root + QStringLiteral("/config/com.lumvale.app");
    QList<Call> recorded;
    const auto recordSync = [&recorded](const QString& path) { recorded.append(synced(path)); };
    const struct {
        const char* name;
        std::function<void()> act;
        // Syncs of the record log and the settings, recorded through their own hooks.
        bool recordsItself;
        // The full sequence in order, so an additional sync fails the case just as a missing one
        // does.
        QList<Call> expected;
    } cases[] = {
        {"adopted file",
         [&] {
             // The identity is read after the write and directly before the adoption, so the file
             // counts as unchanged.
             writeFile(target, "staged bytes");
             run(FinalCommit::adopt(target, QStringLiteral("IMG_0001.JPG"), *fileSystem->fileStatus(target)));
         },
         false, {synced(target), synced(root)}},
        {"taken-over file", [&] { run(FinalCommit::interrupted(staged)); }, false, {synced(staged), synced(root)}},
        {"normal commit", [&] { run(FinalCommit::move(staged, target)); }, false,
         {synced(staged), {Operation::moveItemExclusively, target}, synced(root)}},
        {"first commit into a new month folder",
         [&] {
             // Resolving creates 2024 and 2024/05 and syncs the parent of each: the root holds the
             // name 2024, and 2024 holds the name 05. That is why two folder syncs come before the
             // staged file's.
             DestinationDirectoryAccess access(root, fileSystem->directoryIdentity(root, true), fileSystem);
             run(FinalCommit::move(staged, access.resolveDirectory(QStringLiteral("2024/05"), true)
                                               + QStringLiteral("/IMG_0001.JPG")));
         },
         false,
         {synced(root), synced(root + QStringLiteral("/2024")), synced(staged),
          {Operation::moveItemExclusively, month + QStringLiteral("/IMG_0001.JPG")}, synced(month)}},
        {"first record line into a new history",
         [&] {
             // Makes the folders without syncing them, so the first append has to sync the log and
             // then the folders above it, up to `state`.
             ASSERT_TRUE(QDir().mkpath(history));
             const ProductionJSONLRecordLogIO log([&](int descriptor) {
                 QByteArray path;
                 // The hook receives only a descriptor, so the path has to be read back from it
                 // before it can be compared.
                 EXPECT_EQ(sys::descriptorPath(descriptor, path), 0);
                 recordSync(sys::decodedPath(path));
                 // Still does the real sync and returns its result, so the log behaves as it would
                 // without the test.
                 return sys::syncDescriptor(descriptor);
             });
             log.append("{}\n", history + QStringLiteral("/export-records.jsonl"));
         },
         true,
         {synced(history + QStringLiteral("/export-records.jsonl")), synced(history),
          synced(root + QStringLiteral("/state/ExportRecords")), synced(root + QStringLiteral("/state"))}},
        {"first settings save",
         [&] {
             SettingsUserDefaults settings(settingsFolder + QStringLiteral("/defaults.ini"), nullptr,
                                           [&](const QString& path) {
                                               recordSync(path);
                                               // Reports success without syncing; only the order of
                                               // the requested paths matters here.
                                               return 0;
                                           });
             settings.setValue(QStringLiteral("ExportDestinationBookmark"), QByteArray("{}"));
         },
         true, {synced(settingsFolder), synced(root + QStringLiteral("/config"))}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case gets an empty journal, an untaken target and a fresh staged file, since some
        // of them move or adopt files.
        fileSystem = std::make_shared<SyncFailingFileSystem>();
        directories = std::make_shared<test::RootIdentityAccess>(root);
        QFile::remove(target);
        writeFile(staged, "staged bytes");
        journalAtFinish.clear();
        recorded.clear();
        entry.act();
        // Cases that sync through their own hooks are judged by `recorded`, the others by the
        // journal as it was when the commit was finished.
        EXPECT_EQ(entry.recordsItself ? recorded : durabilitySteps(journalAtFinish), entry.expected);
    }
}

// Folders a backup the user copied in brought along, their names not yet durable: a
// file taken as it lies, or moved into one, needs each folder up to the root synced,
// once per run, before its done line.
TEST_F(FinalCommitRunnerTest, FoldersAnotherProgramMadeAreSyncedUpToTheRootOncePerRunBeforeTheDoneLine)
{
    creationDate.reset();
    const QString root = folder();
    const QString may = root + QStringLiteral("/2024/05");
    const QString december = root + QStringLiteral("/2023/12");
    // Made past the directory access, so it has no knowledge that these folders' names are
    // durable.
    ASSERT_TRUE(QDir().mkpath(may));
    ASSERT_TRUE(QDir().mkpath(december));
    writeFile(may + QStringLiteral("/A.JPG"), "a");
    writeFile(may + QStringLiteral("/B.JPG"), "b");
    // Shared by the steps below and kept for the whole run, because it is what remembers the
    // folders already synced. The order of the steps therefore matters.
    const auto access =
        std::make_shared<DestinationDirectoryAccess>(root, fileSystem->directoryIdentity(root, true), fileSystem);
    const struct {
        const char* name;
        std::function<FinalCommit()> commit;
        // The first step syncs the file, 05, 2024 and the root. The second needs only its file and
        // 05. The third syncs 12 and 2023, but not the root again. In the last, 2024 is synced
        // because 06 was just created in it.
        QList<Call> expected;
    } steps[] = {
        {"taken-over file", [&] { return FinalCommit::interrupted(may + QStringLiteral("/A.JPG")); },
         {synced(may + QStringLiteral("/A.JPG")), synced(may), synced(root + QStringLiteral("/2024")), synced(root)}},
        {"adopted file beside it",
         [&] {
             const QString path = may + QStringLiteral("/B.JPG");
             return FinalCommit::adopt(path, QStringLiteral("B.JPG"), *fileSystem->fileStatus(path));
         },
         {synced(may + QStringLiteral("/B.JPG")), synced(may)}},
        {"move into another such folder",
         [&] { return FinalCommit::move(staged, december + QStringLiteral("/D.JPG")); },
         {synced(staged), {Operation::moveItemExclusively, december + QStringLiteral("/D.JPG")}, synced(december),
          synced(root + QStringLiteral("/2023"))}},
        {"move into a folder the run made",
         [&] {
             writeFile(staged, "staged bytes");
             return FinalCommit::move(staged, access->resolveDirectory(QStringLiteral("2024/06"), true)
                                                  + QStringLiteral("/E.JPG"));
         },
         {synced(root + QStringLiteral("/2024")), synced(staged),
          {Operation::moveItemExclusively, root + QStringLiteral("/2024/06/E.JPG")},
          synced(root + QStringLiteral("/2024/06"))}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Read before the commit is built, since resolving a new folder already adds syncs that
        // belong to this step.
        const qsizetype before = fileSystem->journal().size();
        FinalCommitRunner::Request asked = request(step.commit());
        // Replaces the fixture's simple root check by the access that tracks folders.
        asked.directories = access;
        EXPECT_EQ(test::run(runner.begin(std::move(asked)).value()).kind, Kind::committed);
        EXPECT_EQ(durabilitySteps(journalAtFinish.mid(before)), step.expected);
    }
}

} // namespace
} // namespace lv
