/*
 * Checks the lock file that keeps two processes from exporting into one folder at the same time.
 * The tests take the lock, play a second holder through a separately opened and locked file, and
 * look at the refusal's text and at whether the file remains. A replaceable locking function
 * stands for volumes that cannot lock. Later tests go through the directory access, which takes
 * the lock when it first resolves a folder, and through a real exFAT volume.
 */
#include "destination/destinationrunlock.h"

#include "destination/destinationdirectoryaccess.h"
#include "model/destination/exportdestinationerror.h"
#include "persistence/files/productionfileioservice.h"
#include "platform/fs/syscalls.h"
#include "support/loopvolume.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace lv {
namespace {

const QString kLockName = QString::fromLatin1(DestinationRunLock::kFileName);

class DestinationRunLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temporary.isValid()); }

    QString folder() const { return m_temporary.path(); }
    QString lockFile() const { return folder() + u'/' + kLockName; }
    DestinationRunLock::Options options() const
    {
        // Real locking with a fixed process id and host name, so the file's contents and the
        // refusal's text can be compared literally.
        return {&sys::tryLockExclusively, 4242, QStringLiteral("studio")};
    }
    void writeLockFile(const QByteArray& contents) const
    {
        QFile file(lockFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(contents), contents.size());
    }
    // What another process holding the lock does: its own open file, locked.
    FileDescriptor holdAsAnotherProcess() const
    {
        // An flock belongs to the open file description, not to the process, so a second open of
        // the file conflicts just as another process would. The lock lasts as long as the returned
        // descriptor.
        FileDescriptor held;
        EXPECT_EQ(sys::openPath(lockFile(), O_RDWR | O_CREAT | O_CLOEXEC, held, 0644), 0);
        EXPECT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
        return held;
    }
    // The description of the error taking the lock fails with; empty when it is taken.
    QString refusal() const
    {
        try {
            // The result is discarded, so a lock that is taken is given up again at once and a
            // success leaves nothing held.
            DestinationRunLock::take(folder(), options());
        } catch (const ExportDestinationError& error) {
            EXPECT_EQ(error.errorCase(), ExportDestinationError::Case::inUse);
            return error.description();
        }
        return {};
    }

    QTemporaryDir m_temporary;
};

TEST_F(DestinationRunLockTest, IsHeldForTheRunNamesItsOwnerAndGoesWithIt)
{
    std::shared_ptr<DestinationRunLock> lock = DestinationRunLock::take(folder(), options());
    EXPECT_TRUE(lock->isLocked());
    QFile file(lockFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), R"({"host":"studio","pid":4242})");
    // The second call returns the same object; its temporary pointer is gone after this statement,
    // so the reset below drops the last reference and removes the file.
    EXPECT_EQ(DestinationRunLock::take(folder(), options()), lock) << "one lock per folder in a process";
    lock.reset();
    EXPECT_FALSE(QFile::exists(lockFile()));
}

TEST_F(DestinationRunLockTest, AnotherHolderIsNamedAndAFileLeftByADeadOneIsTakenOver)
{
    // The holder is named only if the file gives both process and host. An empty file, or one with
    // the host alone, gives the shorter message.
    const struct {
        QByteArray written;
        const char* description;
    } cases[] = {
        {R"({"host": "studio", "pid": 4242})", "Another Lumvale is exporting to this folder (process 4242 on studio)."},
        {"", "Another Lumvale is exporting to this folder."},
        {R"({"host": "studio"})", "Another Lumvale is exporting to this folder."},
    };
    for (const auto& c : cases) {
        // Written before the other holder opens the file; that open does not truncate, so the
        // contents are still there when the refusal is worded.
        writeLockFile(c.written);
        {
            // The inner block closes this descriptor at its end, which releases the flock while
            // the file itself stays behind.
            const FileDescriptor held = holdAsAnotherProcess();
            EXPECT_EQ(refusal(), QString::fromUtf8(c.description)) << c.written.constData();
        }
        // Its holder is gone: the file it left is a lock to take.
        std::shared_ptr<DestinationRunLock> lock = DestinationRunLock::take(folder(), options());
        EXPECT_TRUE(lock->isLocked());
        lock.reset();
        EXPECT_FALSE(QFile::exists(lockFile()));
    }
}

TEST_F(DestinationRunLockTest, WhereTheVolumeCannotLockTheRunGoesOnWithoutALock)
{
    DestinationRunLock::Options refusing = options();
    // ENOLCK means that locking is not available, not that somebody else holds the lock, so take
    // returns an unlocked object instead of throwing.
    refusing.tryLock = [](int) { return ENOLCK; };
    EXPECT_FALSE(DestinationRunLock::take(folder(), refusing)->isLocked());
    EXPECT_FALSE(QFile::exists(lockFile())) << "the file it made is no lock";
    writeLockFile("left");
    EXPECT_FALSE(DestinationRunLock::take(folder(), refusing)->isLocked());
    EXPECT_TRUE(QFile::exists(lockFile())) << "a file it did not make stays";
}

TEST_F(DestinationRunLockTest, ALockFileThatIsNoRegularFileIsRefused)
{
    // The link's target does not exist. An open that followed the link would create it, so the
    // check for "elsewhere" below shows that the link was not followed.
    ASSERT_TRUE(QFile::link(folder() + QStringLiteral("/elsewhere"), lockFile()));
    EXPECT_THROW(DestinationRunLock::take(folder(), options()), Error);
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(QFile::remove(lockFile()));
    // A directory under the lock's name is the second shape that must be refused, after the link
    // has been cleared away.
    ASSERT_TRUE(QDir().mkdir(lockFile()));
    EXPECT_THROW(DestinationRunLock::take(folder(), options()), Error);
}

// A writing access holds the lock from its first resolution until it is gone; a reading one never takes it.
TEST_F(DestinationRunLockTest, AWritingDirectoryAccessHoldsTheLock)
{
    const auto files = std::make_shared<ProductionFileIOService>();
    // Whether an access locks depends on these options alone: with nullopt it creates folders but
    // leaves no lock file.
    const auto access = [&](std::optional<DestinationRunLock::Options> lock) {
        return std::make_unique<DestinationDirectoryAccess>(folder(), files->directoryIdentity(folder(), true), files,
                                                            lock);
    };
    auto reading = access(std::nullopt);
    reading->resolveDirectory(QStringLiteral("2024/03"), true);
    EXPECT_FALSE(QFile::exists(lockFile()));

    auto writing = access(options());
    EXPECT_FALSE(QFile::exists(lockFile())) << "nothing is locked before the run resolves a folder";
    writing->resolveDirectory(QStringLiteral("2024/03"), true);
    EXPECT_TRUE(QFile::exists(lockFile()));
    writing.reset();
    EXPECT_FALSE(QFile::exists(lockFile()));

    // The lock file was removed with the previous access, so this call creates it anew and holds
    // it.
    const FileDescriptor held = holdAsAnotherProcess();
    writing = access(options());
    try {
        writing->resolveDirectory(QStringLiteral("2024/04"), true);
        FAIL() << "resolved while another process holds the lock";
    } catch (const ExportDestinationError& error) {
        EXPECT_EQ(error.errorCase(), ExportDestinationError::Case::inUse);
    }
    // The lock comes before any folder is made, so a refused run leaves no trace of its month.
    EXPECT_FALSE(QDir(folder() + QStringLiteral("/2024/04")).exists());
}

// The FUSE driver leaves locks to the kernel, which keeps them for the volume's files.
TEST(DestinationRunLockOnExfatTest, AnotherHolderIsRefusedOnARealVolume)
{
    QString whyNot;
    const auto volume = test::LoopVolume::mount(test::LoopVolume::Type::exfat, whyNot);
    // Mounting may be impossible on the machine running the tests; the test is then skipped with
    // the reason, not failed.
    if (!volume)
        GTEST_SKIP() << qPrintable(whyNot);
    std::shared_ptr<DestinationRunLock> lock = DestinationRunLock::take(volume->path());
    EXPECT_TRUE(lock->isLocked());
    FileDescriptor other;
    // Opened without O_CREAT, so this succeeds only if take has really put its file on the volume.
    ASSERT_EQ(sys::openPath(volume->path() + u'/' + kLockName, O_RDWR | O_CLOEXEC, other), 0);
    // LOCK_NB makes a conflict return at once with EWOULDBLOCK; without it the call would wait for
    // a lock that this same thread holds.
    EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    other.reset();
    lock.reset();
    EXPECT_FALSE(QFile::exists(volume->path() + u'/' + kLockName));
}

} // namespace
} // namespace lv
