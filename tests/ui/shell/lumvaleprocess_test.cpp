#include "app/appcore.h"
#include "app/staterootlock.h"
#include "support/librarybuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace lv::test {
namespace {

// `lumvale` itself, offscreen, in a profile of its own (XDG folders in a temporary folder).
class LumvaleProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(profile.isValid());
        for (const char* folder : {"data", "config", "runtime"})
            ASSERT_TRUE(QDir().mkpath(profile.filePath(QString::fromLatin1(folder))));
        QFile::setPermissions(profile.filePath(u"runtime"_qs), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(u"XDG_DATA_HOME"_qs, profile.filePath(u"data"_qs));
        environment.insert(u"XDG_CONFIG_HOME"_qs, profile.filePath(u"config"_qs));
        environment.insert(u"XDG_RUNTIME_DIR"_qs, profile.filePath(u"runtime"_qs));
        environment.insert(u"LUMVALE_PHOTO_LIBRARY"_qs, library.folder());
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        environment.remove(u"XCTestConfigurationFilePath"_qs);
    }
    void TearDown() override
    {
        for (QProcess* process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10'000);
            }
            delete process;
        }
    }

    QProcess& launch(const QStringList& arguments = {})
    {
        auto* process = new QProcess;
        processes.append(process);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QString::fromLatin1(LUMVALE_EXECUTABLE), arguments);
        EXPECT_TRUE(process->waitForStarted(10'000));
        return *process;
    }
    QString lockPath() const
    {
        return profile.filePath(u"data/com.lumvale.app"_qs) + u'/' + QLatin1String(StateRootLock::kFileName);
    }
    // The process id the state folder's lock names.
    qint64 lockOwner() const
    {
        QFile file(lockPath());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readLine().trimmed().toLongLong();
    }
    // Until `process` holds the lock and listens for later launches.
    bool waitUntilRunning(QProcess& process)
    {
        for (int waited = 0; waited < 600; ++waited) {
            // The activation socket is a system entry.
            const QDir runtime(profile.filePath(u"runtime"_qs), {}, QDir::NoSort, QDir::System);
            if (lockOwner() == process.processId() && !runtime.entryList().isEmpty())
                return true;
            if (process.waitForFinished(50))
                return false;
        }
        return false;
    }
    static int terminate(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        EXPECT_TRUE(process.waitForFinished(120'000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }

    QTemporaryDir profile;
    LibraryBuilder library;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QList<QProcess*> processes;
};

TEST_F(LumvaleProcessTest, AnEmptyProfileStartsAndEndsCleanlyOnSigterm)
{
    QProcess& lumvale = launch();
    ASSERT_TRUE(waitUntilRunning(lumvale));
    EXPECT_EQ(terminate(lumvale), 0);
    EXPECT_FALSE(QFile::exists(lockPath()));
}

TEST_F(LumvaleProcessTest, ASecondLaunchActivatesTheFirstAndAKilledOnesLockIsTakenOver)
{
    QProcess& first = launch();
    ASSERT_TRUE(waitUntilRunning(first));
    QProcess& second = launch();
    ASSERT_TRUE(second.waitForFinished(120'000));
    // 0 only once the first answered that it raised its window.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(lockOwner(), first.processId());
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    ASSERT_TRUE(first.waitForFinished(10'000));
    ASSERT_TRUE(QFile::exists(lockPath()));
    // The killed one's socket stays behind: without it, the third counts as running
    // only once it listens, which is after its signal handlers are in place.
    const QDir runtime(profile.filePath(u"runtime"_qs), {}, QDir::NoSort, QDir::System);
    for (const QString& entry : runtime.entryList())
        QFile::remove(runtime.filePath(entry));
    QProcess& third = launch();
    ASSERT_TRUE(waitUntilRunning(third));
    EXPECT_EQ(terminate(third), 0);
}

TEST_F(LumvaleProcessTest, ALaunchOnAFolderHeldByAProcessThatDoesNotAnswerFails)
{
    // This test holds the folder and never listens: the launch is refused, not handed over.
    const QString stateRoot = profile.filePath(u"data/com.lumvale.app"_qs);
    ASSERT_TRUE(QDir().mkpath(stateRoot));
    const std::unique_ptr<StateRootLock> held = StateRootLock::acquire(stateRoot);
    ASSERT_TRUE(held);
    QProcess& refused = launch();
    ASSERT_TRUE(refused.waitForFinished(120'000));
    EXPECT_EQ(refused.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_EQ(lockOwner(), QCoreApplication::applicationPid());
}

TEST_F(LumvaleProcessTest, ACaptureOutsideScreenshotModeIsRefusedBeforeAnythingStarts)
{
    const QString png = profile.filePath(u"shot.png"_qs);
    QProcess& lumvale = launch({u"--screenshot-capture="_qs + png, u"--screenshot-scene=settings-auto-export"_qs});
    ASSERT_TRUE(lumvale.waitForFinished(30'000));
    EXPECT_EQ(lumvale.exitCode(), 2);
    EXPECT_FALSE(QFile::exists(png));
    EXPECT_FALSE(QFile::exists(lockPath()));
    EXPECT_TRUE(QDir(profile.filePath(u"config"_qs)).isEmpty());
}

// The made-up library's history lives in a state folder of the run's own, gone at its end:
// the profile's state folder is never made, and of the temporary folder only the window's id is left.
TEST_F(LumvaleProcessTest, AScreenshotCaptureWritesThePngExitsZeroAndLeavesNoState)
{
    const QString temporary = profile.filePath(u"tmp"_qs);
    ASSERT_TRUE(QDir().mkpath(temporary));
    environment.insert(u"TMPDIR"_qs, temporary);
    const QString png = profile.filePath(u"shot.png"_qs);
    QProcess& lumvale = launch({u"--screenshot-mode"_qs, u"--screenshot-width=1440"_qs, u"--screenshot-height=900"_qs,
                                u"--screenshot-capture="_qs + png, u"--screenshot-scene=main"_qs});
    ASSERT_TRUE(lumvale.waitForFinished(30'000));
    EXPECT_EQ(lumvale.exitCode(), 0);
    EXPECT_EQ(QImage(png).size(), QSize(1440, 900));
    EXPECT_TRUE(QDir(profile.filePath(u"data"_qs)).isEmpty());
    EXPECT_TRUE(QDir(profile.filePath(u"runtime"_qs), {}, QDir::NoSort, QDir::AllEntries | QDir::System
                                                              | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(QDir(temporary, {}, QDir::Name, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).entryList(),
              QStringList{QString::fromLatin1(AppCore::kWindowIdFileName)});
}

} // namespace
} // namespace lv::test
