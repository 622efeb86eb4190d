#include "pipeline/finalcommitrunner.h"

#include "persistence/destinationio.h"
#include "persistence/fileioservice.h"
#include "platform/async/continuation.h"
#include "platform/fs/syscalls.h"
#include "support/asynctest.h"
#include "support/fakefileioservice.h"
#include "support/rootidentityaccess.h"
#include "stagedfilefolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

namespace lv {
namespace {

using test::FakeFileIOService;
using test::readFile;
using test::writeFile;
using Kind = CommitOutcome::Kind;
using Operation = FakeFileIOService::Operation;
using Call = FakeFileIOService::Call;

// Fails the sync of one path, after journaling it.
class SyncFailingFileSystem : public FakeFileIOService {
public:
    void synchronize(const QString& path) const override
    {
        FakeFileIOService::synchronize(path);
        if (path == failingPath)
            throw Error::posix(EIO, {}, path);
    }

    QString failingPath;
};

class FinalCommitRunnerTest : public test::StagedFileFolder {
protected:
    FinalCommitRunner::Request request(FinalCommit commit)
    {
        return {std::move(commit), io, directories, fileSystem, creationDate,
                [this](std::optional<QString> filename) -> Task<void> {
                    finished.append(filename);
                    co_return;
                }};
    }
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
            if (outcome.error)
                std::rethrow_exception(outcome.error);
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "the commit went through";
        return Error::posix(0);
    }
    static bool isDestinationExists(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            return FileIOService::isDestinationExistsError(thrown);
        }
    }

    std::shared_ptr<SyncFailingFileSystem> fileSystem = std::make_shared<SyncFailingFileSystem>();
    const std::shared_ptr<test::RootIdentityAccess> directories =
        std::make_shared<test::RootIdentityAccess>(folder());
    const std::shared_ptr<DestinationIO> io = std::make_shared<DestinationIO>(QStringLiteral("commit-test-io"));
    std::optional<Date> creationDate = Date::fromUnixSeconds(1'700'000'000);
    QList<std::optional<QString>> finished;
    FinalCommitRunner runner;
};

TEST_F(FinalCommitRunnerTest, AMoveIsRecordedUnderTheTargetsNameWithTheCreationDate)
{
    const CommitOutcome outcome = run(FinalCommit::move(staged, target));

    EXPECT_EQ(outcome.kind, Kind::committed);
    EXPECT_EQ(outcome.filename, QStringLiteral("IMG_0001.JPG"));
    EXPECT_EQ(finished, (QList<std::optional<QString>> {QStringLiteral("IMG_0001.JPG")}));
    EXPECT_EQ(readFile(target), "staged bytes");
    EXPECT_EQ(fileSystem->timestampSet(target), creationDate);
}

TEST_F(FinalCommitRunnerTest, ATargetMadeJustBeforeTheMoveIsACollisionThatRecordsNothing)
{
    writeFile(target, "user's file");

    const CommitOutcome outcome = run(FinalCommit::move(staged, target));

    EXPECT_EQ(outcome.kind, Kind::collision);
    EXPECT_TRUE(isDestinationExists(outcome.error));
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

    directories->failFromCheck = 0;
    fileSystem->setFailure(Operation::synchronize, Error::posix(EIO));
    const CommitOutcome unsynced = run(FinalCommit::interrupted(staged));
    EXPECT_EQ(unsynced.kind, Kind::failed);
    EXPECT_EQ(finished, (QList<std::optional<QString>> {std::nullopt, std::nullopt}));
    EXPECT_FALSE(fileSystem->timestampSet(staged).has_value());
}

TEST_F(FinalCommitRunnerTest, AnAdoptedFileMustBeUnchangedToTheNanosecond)
{
    writeFile(target, "staged bytes");
    const FileItemIdentity identity = *fileSystem->fileStatus(target);
    const CommitOutcome adopted = run(FinalCommit::adopt(target, QStringLiteral("IMG_0001.jpg"), identity));
    EXPECT_EQ(adopted.kind, Kind::committed);
    EXPECT_EQ(adopted.filename, QStringLiteral("IMG_0001.jpg"));
    EXPECT_FALSE(fileSystem->timestampSet(target).has_value());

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
    EXPECT_EQ(outcome.filename, QStringLiteral(".lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"));
    EXPECT_EQ(fileSystem->callCount(Operation::moveItemExclusively), 0);
    EXPECT_EQ(fileSystem->callCount(Operation::synchronize), 2);
    EXPECT_EQ(fileSystem->timestampSet(staged), creationDate);
}

TEST_F(FinalCommitRunnerTest, AFinishedCommitClearsOnlyItsOwnSlot)
{
    creationDate.reset();
    // The second commit is held in its finish until the first has ended.
    std::optional<Continuation<void>> held;
    FinalCommitRunner::Request secondRequest = request(FinalCommit::move(staged, target));
    secondRequest.finish = [&held](std::optional<QString>) -> Task<void> {
        co_await withCheckedContinuation<void>([&held](Continuation<void> gate) { held.emplace(std::move(gate)); });
    };
    const TaskHandle<CommitOutcome> first = runner.begin(request(FinalCommit::interrupted(staged)));
    const TaskHandle<CommitOutcome> second = runner.begin(std::move(secondRequest));
    test::run(first.value());
    EXPECT_EQ(runner.finalCommitTask(), second);
    ASSERT_TRUE(test::detail::spinUntil([&] { return held.has_value(); }, QDeadlineTimer(20'000)));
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
    EXPECT_EQ(directories->checks, 1);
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
    EXPECT_EQ(directories->checks, 2);
}

TEST_F(FinalCommitRunnerTest, AReplacedRootOutranksTheMoveError)
{
    writeFile(target, "user's file");
    directories->failFromCheck = 2;
    EXPECT_EQ(failure(FinalCommit::move(staged, target)).description(), QStringLiteral("root changed"));
    const qsizetype callsBefore = fileSystem->journal().size();
    directories->checks = 0;
    directories->failFromCheck = 1;
    EXPECT_EQ(failure(FinalCommit::move(staged, target)).description(), QStringLiteral("root changed"));
    EXPECT_EQ(fileSystem->journal().size(), callsBefore);
}

TEST_F(FinalCommitRunnerTest, ATakeOverSyncsTheFileAndItsFolder)
{
    run(FinalCommit::interrupted(staged));
    const QList<Call> expected = {{Operation::synchronize, staged}, {Operation::synchronize, folder()}};
    EXPECT_EQ(fileSystem->journal(), expected);
}

TEST_F(FinalCommitRunnerTest, AMissingOrUnreadableAdoptedFileIsACollision)
{
    const FileItemIdentity identity = *fileSystem->fileStatus(staged);
    EXPECT_EQ(run(FinalCommit::adopt(staged, QStringLiteral("staged"), identity)).kind, Kind::committed);
    EXPECT_EQ(run(FinalCommit::adopt(target, QStringLiteral("IMG_0001.JPG"), identity)).kind, Kind::collision);
    fileSystem->setFailure(Operation::fileStatus, Error::posix(EACCES));
    EXPECT_EQ(run(FinalCommit::adopt(staged, QStringLiteral("staged"), identity)).kind, Kind::collision);
}

} // namespace
} // namespace lv
