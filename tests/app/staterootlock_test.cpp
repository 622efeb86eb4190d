/*
 * Checks when StateRootLock::acquire takes a state folder and when it refuses with a message,
 * using a temporary folder per test. Two things count: the advisory lock on the file, and the
 * process id and host name written in it. On this computer the lock decides and the id only adds
 * to the message, while a file naming another computer is refused locked or not. LockHolder
 * supplies a real lock from another process, and the Calls hooks supply a full disk.
 */
#include "app/staterootlock.h"

#include "support/asynctest.h"

#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

namespace lv::test {
namespace {

const int kWaitMs = int(defaultRunDeadline.count());

// Another process holding the lock file's advisory lock, as a running Lumvale does.
class LockHolder {
public:
    // flock opens the file, creating it if needed, and gives up at once if the lock is taken, so
    // the word "held" is printed only under the lock. The shell then stays in cat, keeping the
    // lock, until its input closes. The process id is that of flock itself.
    explicit LockHolder(const QString& path)
    {
        m_process.start(u"flock"_qs, {u"--nonblock"_qs, path, u"sh"_qs, u"-c"_qs, u"echo held; cat >/dev/null"_qs});
        m_holds = m_process.waitForReadyRead(kWaitMs) && m_process.readAll().startsWith("held");
    }
    ~LockHolder() { release(); }
    bool holds() const { return m_holds; }
    qint64 processId() const { return m_process.processId(); }
    void release()
    {
        // End of input ends cat, and the wait lets the lock go before the caller continues. The
        // destructor repeats this after an explicit release, when the process has ended and there
        // is nothing to wait for.
        m_process.closeWriteChannel();
        m_process.waitForFinished(kWaitMs);
    }

private:
    QProcess m_process;
    bool m_holds = false;
};

// The id of a process that has ended and been reaped.
qint64 endedProcessId()
{
    // _exit skips the exit handlers and unflushed buffers the child copied from the test program.
    // Without waitpid the child would stay a zombie, whose id still counts as existing.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QByteArray ownerLines(qint64 processId, const QString& host)
{
    return QByteArray::number(processId) + "\nlumvale\n" + host.toUtf8() + '\n';
}

class StateRootLockTest : public ::testing::Test {
protected:
    QString path() const { return folder.path() + u'/' + QLatin1String(StateRootLock::kFileName); }
    // Truncates in place rather than replacing the file, so a lock another process holds on it
    // stays in force.
    void writeLockFile(const QByteArray& contents)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
    // A missing file reads as empty too, so removal has to be checked with QFile::exists.
    QByteArray lockFile() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
};

struct LeftoverCase {
    const char* name;
    // What a process no longer holding the lock left in its file.
    std::function<QByteArray()> contents;
};

class LeftoverLockFileTest : public StateRootLockTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverLockFileTest, IsTakenOverAndNamesThisProcessUntilItGoes)
{
    writeLockFile(GetParam().contents());
    QString error;

    std::unique_ptr<StateRootLock> lock = StateRootLock::acquire(folder.path(), &error);

    ASSERT_NE(lock, nullptr) << qPrintable(error);
    EXPECT_EQ(lockFile(), ownerLines(::getpid(), QSysInfo::machineHostName()));
    lock.reset();
    EXPECT_FALSE(QFile::exists(path()));
}

// The garbled case gives its length, 9, because the zero byte inside would otherwise end the text
// after one byte.
INSTANTIATE_TEST_SUITE_P(
    StateRootLock, LeftoverLockFileTest,
    ::testing::Values(LeftoverCase{"Empty", [] { return QByteArray(); }},
                      LeftoverCase{"Garbled", [] { return QByteArray("\xff\x00garbage", 9); }},
                      LeftoverCase{"EndedProcess",
                                   [] { return ownerLines(endedProcessId(), QSysInfo::machineHostName()); }},
                      // The file's word alone: a live process that holds no lock is no owner.
                      LeftoverCase{"LiveProcessWithoutTheLock",
                                   [] { return ownerLines(::getppid(), QSysInfo::machineHostName()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StateRootLockTest, ALockHeldByALiveProcessIsRefusedWithItsIdUntilItEnds)
{
    LockHolder holder(path());
    ASSERT_TRUE(holder.holds());
    writeLockFile(ownerLines(holder.processId(), QSysInfo::machineHostName()));
    QString error;

    EXPECT_EQ(StateRootLock::acquire(folder.path(), &error), nullptr);
    EXPECT_EQ(error, u"Lumvale is already running with the state folder %1 (process %2). "
                     u"Quit it before starting another one."_qs.arg(folder.path())
                         .arg(holder.processId()));

    // Emptying the file does not free the folder: the lock still refuses, and only the process id
    // drops out of the message.
    writeLockFile({});
    EXPECT_EQ(StateRootLock::acquire(folder.path(), &error), nullptr);
    EXPECT_EQ(error, u"Lumvale is already running with the state folder %1. Quit it before starting another one."_qs
                         .arg(folder.path()));

    holder.release();
    EXPECT_NE(StateRootLock::acquire(folder.path(), &error), nullptr) << qPrintable(error);
}

// A lock owned by the process as a whole, such as a POSIX record lock, would let the second call
// through.
TEST_F(StateRootLockTest, AHoldInTheSameProcessRefusesASecondOne)
{
    std::unique_ptr<StateRootLock> first = StateRootLock::acquire(folder.path());
    ASSERT_NE(first, nullptr);
    QString error;
    EXPECT_EQ(StateRootLock::acquire(folder.path(), &error), nullptr);
    EXPECT_TRUE(error.contains(u"(process %1)"_qs.arg(::getpid()))) << qPrintable(error);
    first.reset();
    EXPECT_NE(StateRootLock::acquire(folder.path()), nullptr);
}

// The folder may lie on a share whose locks do not reach the other computer.
TEST_F(StateRootLockTest, AFileNamingAnotherComputerIsRefusedWithThatComputersNameLockedOrNot)
{
    const QByteArray elsewhere = ownerLines(4242, u"studio-desktop"_qs);
    const QString expected = u"Lumvale is already running on the computer \u201Cstudio-desktop\u201D with the state "
                             u"folder %1. Quit it there before starting it here. If it no longer runs there, "
                             u"delete %2."_qs.arg(folder.path(), path());
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        // Filled only in the second pass and destroyed at its end, which releases the lock.
        std::optional<LockHolder> holder;
        if (held) {
            holder.emplace(path());
            ASSERT_TRUE(holder->holds());
        }
        writeLockFile(elsewhere);
        QString error;
        EXPECT_EQ(StateRootLock::acquire(folder.path(), &error), nullptr);
        EXPECT_EQ(error, expected);
        // A refused attempt must leave the other computer's lines as they were.
        EXPECT_EQ(lockFile(), elsewhere);
    }
}

TEST_F(StateRootLockTest, AFullDiskIsNamedWhenTheFileCannotBeMadeAndIsNoObstacleOnceItIsLocked)
{
    StateRootLock::Calls noRoom;
    // Opening fails before there is anything to lock, so here the full disk is fatal.
    noRoom.open = [](const QString&, FileDescriptor&) { return ENOSPC; };
    QString error;
    EXPECT_EQ(StateRootLock::acquire(folder.path(), &error, noRoom), nullptr);
    EXPECT_EQ(error, u"Lumvale cannot lock its state folder %1: the disk is full. "
                     u"Free some space on it, then start Lumvale again."_qs.arg(folder.path()));

    // A crash on the full disk left a file that names nobody; the lines cannot be written either.
    writeLockFile({});
    StateRootLock::Calls noRoomToWrite;
    noRoomToWrite.write = [](int, const QByteArray&) { return ENOSPC; };
    std::unique_ptr<StateRootLock> lock = StateRootLock::acquire(folder.path(), &error, noRoomToWrite);
    ASSERT_NE(lock, nullptr) << qPrintable(error);
    // The file was empty and the write failed, so it is the lock that stops the second attempt,
    // not a name in the file.
    EXPECT_EQ(StateRootLock::acquire(folder.path(), &error), nullptr);
    EXPECT_TRUE(error.startsWith(u"Lumvale is already running"_qs)) << qPrintable(error);
}

} // namespace
} // namespace lv::test
