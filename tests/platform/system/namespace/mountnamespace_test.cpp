#include "platform/system/mounttablewatcher.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

namespace lv {
namespace {

// Spins the event loop until the spy has a signal or a second has passed.
bool reportedWithinASecond(QSignalSpy& spy)
{
    const QDeadlineTimer deadline(1000);
    while (spy.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return !spy.isEmpty();
}

// This binary runs in a mount namespace of its own, so the mounts never reach the host.
TEST(MountNamespaceTest, ReportsARealMountAndUnmount)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString point = QDir::cleanPath(folder.path());
    MountTableWatcher watcher;
    QSignalSpy mounted(&watcher, &MountTableWatcher::mounted);
    QSignalSpy unmounted(&watcher, &MountTableWatcher::unmounted);

    if (::mount("lumvale-test", point.toLocal8Bit().constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "tmpfs mounts are refused here";
    ASSERT_TRUE(reportedWithinASecond(mounted));
    EXPECT_EQ(mounted.takeFirst().at(0).toString(), point);
    EXPECT_TRUE(unmounted.isEmpty());

    ASSERT_EQ(::umount(point.toLocal8Bit().constData()), 0);
    ASSERT_TRUE(reportedWithinASecond(unmounted));
    EXPECT_EQ(unmounted.takeFirst().at(0).toString(), point);
    EXPECT_TRUE(mounted.isEmpty());
}

} // namespace
} // namespace lv
