#include "pipeline/finalcommitfiles.h"

#include "persistence/exportdirectoryresolving.h"
#include "persistence/fileioservice.h"
#include "support/fakefileioservice.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace lv {
namespace {

using test::FakeFileIOService;
using Operation = FakeFileIOService::Operation;
using Call = FakeFileIOService::Call;

// A root check that counts its calls and fails from a given call on.
class CountingDirectories : public ExportDirectoryResolving {
public:
    QString resolveDirectory(const QString& relativePath, bool) override { return relativePath; }
    void revalidateDirectory(const QString&) override {}
    void verifyRootIdentity() override
    {
        if (++checks >= failingFromCheck)
            throw Error(QStringLiteral("Destination"), 1, QStringLiteral("Root replaced"));
    }

    int checks = 0;
    int failingFromCheck = 1000;
};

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

class FinalCommitFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        write(staged, "staged bytes");
    }

    QString path(const char* name) const { return m_folder.filePath(QString::fromLatin1(name)); }
    static void write(const QString& file, const QByteArray& bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    static QByteArray read(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // The error of the commit move, which must fail.
    Error failedMove() const
    {
        try {
            files.commitMove(staged, target);
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "the move succeeded";
        return Error::posix(0);
    }

    QTemporaryDir m_folder;
    const QString staged = path(".lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp");
    const QString target = path("IMG_0001.JPG");
    FakeFileIOService fileSystem;
    CountingDirectories directories;
    const FinalCommitFiles files {fileSystem, directories};
};

TEST_F(FinalCommitFilesTest, TheDataIsDurableBeforeTheMoveAndTheNameAfter)
{
    files.commitMove(staged, target);

    const QList<Call> expected = {{Operation::synchronize, staged},
                                  {Operation::moveItemExclusively, target},
                                  {Operation::synchronize, m_folder.path()}};
    EXPECT_EQ(fileSystem.journal(), expected);
    EXPECT_EQ(read(target), "staged bytes");
    EXPECT_EQ(directories.checks, 1);
}

TEST_F(FinalCommitFilesTest, AFailedSyncOrMoveFailsTheCommit)
{
    const QString folder = m_folder.path();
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
         folder,
         false,
         {{Operation::synchronize, staged}, {Operation::moveItemExclusively, target}, {Operation::synchronize, folder}},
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
        EXPECT_EQ(read(entry.moved ? target : staged), "staged bytes");
        if (entry.moved) {
            ASSERT_TRUE(QFile::rename(target, staged));
        }
    }
}

TEST_F(FinalCommitFilesTest, ATakenTargetIsACollisionThatLeavesBothFiles)
{
    write(target, "user's file");
    const Error error = failedMove();
    EXPECT_TRUE(FileIOService::isDestinationExistsError(error));
    EXPECT_EQ(read(target), "user's file");
    EXPECT_EQ(read(staged), "staged bytes");
    EXPECT_EQ(directories.checks, 2);
}

TEST_F(FinalCommitFilesTest, AReplacedRootOutranksTheMoveError)
{
    write(target, "user's file");
    directories.failingFromCheck = 2;
    EXPECT_EQ(failedMove().description(), QStringLiteral("Root replaced"));
    const qsizetype callsBefore = fileSystem.journal().size();
    directories.checks = 0;
    directories.failingFromCheck = 1;
    EXPECT_EQ(failedMove().description(), QStringLiteral("Root replaced"));
    EXPECT_EQ(fileSystem.journal().size(), callsBefore);
}

TEST_F(FinalCommitFilesTest, ATakeOverSyncsTheFileAndItsFolder)
{
    files.takeOver(staged);
    const QList<Call> expected = {{Operation::synchronize, staged}, {Operation::synchronize, m_folder.path()}};
    EXPECT_EQ(fileSystem.journal(), expected);
}

TEST_F(FinalCommitFilesTest, CurrentIdentityIsAbsentForAMissingOrUnreadableItem)
{
    EXPECT_TRUE(files.currentIdentity(staged).has_value());
    EXPECT_FALSE(files.currentIdentity(target).has_value());
    fileSystem.setFailure(Operation::fileStatus, Error::posix(EACCES));
    EXPECT_FALSE(files.currentIdentity(staged).has_value());
}

} // namespace
} // namespace lv
