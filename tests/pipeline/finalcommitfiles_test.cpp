/*
 * Checks the file steps of a final commit on real files, while a fake file service journals the
 * syncs and moves. A commit move syncs the staged file, renames it without overwriting, then syncs
 * the folder; the tests compare both the journal and the bytes left on disk. `directories` counts
 * the root checks and can fail from a chosen one, which tells the check before the steps from the
 * one after a refused move.
 */
#include "pipeline/finalcommitfiles.h"

#include "persistence/fileioservice.h"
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
using Operation = FakeFileIOService::Operation;
using Call = FakeFileIOService::Call;

// Fails the sync of one path, after journaling it.
class SyncFailingFileSystem : public FakeFileIOService {
public:
    void synchronize(const QString& path) const override
    {
        // The base call goes first so that the failing sync is journaled too: an expected journal
        // ends with the very call that threw.
        FakeFileIOService::synchronize(path);
        if (path == failingPath)
            throw Error::posix(EIO, {}, path);
    }

    QString failingPath;
};

class FinalCommitFilesTest : public test::StagedFileFolder {
protected:
    // The error of the commit move, which must fail.
    Error failedMove() const
    {
        try {
            files.commitMove(staged, target);
        } catch (const Error& error) {
            return error;
        }
        // ADD_FAILURE marks the test failed but does not leave the function, so a placeholder
        // error with code 0 is still returned.
        ADD_FAILURE() << "the move succeeded";
        return Error::posix(0);
    }

    FakeFileIOService fileSystem;
    test::RootIdentityAccess directories {folder()};
    const FinalCommitFiles files {fileSystem, directories};
};

TEST_F(FinalCommitFilesTest, TheDataIsDurableBeforeTheMoveAndTheNameAfter)
{
    files.commitMove(staged, target);

    const QList<Call> expected = {{Operation::synchronize, staged},
                                  {Operation::moveItemExclusively, target},
                                  {Operation::synchronize, folder()}};
    EXPECT_EQ(fileSystem.journal(), expected);
    EXPECT_EQ(readFile(target), "staged bytes");
    // A successful move checks the root once; a second check follows only when the move itself is
    // refused.
    EXPECT_EQ(directories.checks, 1);
}

TEST_F(FinalCommitFilesTest, AFailedSyncOrMoveFailsTheCommit)
{
    const QString targetFolder = folder();
    const struct {
        const char* name;
        QString failingSync;
        bool moveFails;
        QList<Call> journal;
        // Tells which name holds the bytes after the error. A failed folder sync comes after the
        // rename, so there the file already lies under its target although the commit failed.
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
        SyncFailingFileSystem failing;
        failing.failingPath = entry.failingSync;
        if (entry.moveFails)
            failing.setFailure(Operation::moveItemExclusively, Error::posix(EIO));
        try {
            FinalCommitFiles(failing, directories).commitMove(staged, target);
            ADD_FAILURE() << "the commit succeeded";
        } catch (const Error& error) {
            EXPECT_TRUE(error.isPosix(EIO));
        }
        EXPECT_EQ(failing.journal(), entry.journal);
        EXPECT_EQ(readFile(entry.moved ? target : staged), "staged bytes");
        // Undoes the rename, so that the next pass of the loop would find its staged file again.
        if (entry.moved) {
            ASSERT_TRUE(QFile::rename(target, staged));
        }
    }
}

TEST_F(FinalCommitFilesTest, ATakenTargetIsACollisionThatLeavesBothFiles)
{
    writeFile(target, "user's file");
    const Error error = failedMove();
    EXPECT_TRUE(FileIOService::isDestinationExistsError(error));
    EXPECT_EQ(readFile(target), "user's file");
    EXPECT_EQ(readFile(staged), "staged bytes");
    EXPECT_EQ(directories.checks, 2);
}

TEST_F(FinalCommitFilesTest, AReplacedRootOutranksTheMoveError)
{
    writeFile(target, "user's file");
    // The first check passes, the rename then meets the user's file, and the second check fails:
    // its error replaces the collision.
    directories.failFromCheck = 2;
    EXPECT_EQ(failedMove().description(), QStringLiteral("root changed"));
    const qsizetype callsBefore = fileSystem.journal().size();
    // The counter is reset so that the next commit's first check fails. It stops before the file
    // steps, hence the unchanged journal length.
    directories.checks = 0;
    directories.failFromCheck = 1;
    EXPECT_EQ(failedMove().description(), QStringLiteral("root changed"));
    EXPECT_EQ(fileSystem.journal().size(), callsBefore);
}

TEST_F(FinalCommitFilesTest, ATakeOverSyncsTheFileAndItsFolder)
{
    files.takeOver(staged);
    const QList<Call> expected = {{Operation::synchronize, staged}, {Operation::synchronize, folder()}};
    EXPECT_EQ(fileSystem.journal(), expected);
}

TEST_F(FinalCommitFilesTest, CurrentIdentityIsAbsentForAMissingOrUnreadableItem)
{
    EXPECT_TRUE(files.currentIdentity(staged).has_value());
    EXPECT_FALSE(files.currentIdentity(target).has_value());
    // The staged file is still there, but its status cannot be read; that gives an empty identity,
    // not an exception.
    fileSystem.setFailure(Operation::fileStatus, Error::posix(EACCES));
    EXPECT_FALSE(files.currentIdentity(staged).has_value());
}

} // namespace
} // namespace lv
