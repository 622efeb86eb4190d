#include "destination/exportdestinationmanager.h"
#include "platform/fs/syscalls.h"
#include "privatemountnamespace.h"
#include "support/appfixture.h"

#include <QTemporaryDir>

#include <sys/mount.h>

namespace lv::test {
namespace {

// This binary runs in a mount namespace of its own, so the mount never reaches the host.
class ScreenshotModeMountTest : public AppFixture {};

// The made-up folder lies on no volume: a mount elsewhere must not look for it, which
// would find nothing there and show it away, without its id and history.
TEST_F(ScreenshotModeMountTest, AMountElsewhereLeavesTheMadeUpFolderReadyWithItsId)
{
    if (!hasPrivateMountNamespace())
        GTEST_SKIP() << "no private mount namespace here";
    AppCore& app = core({u"--screenshot-mode"_qs});
    app.start();
    ASSERT_TRUE(detail::spinUntil([&] { return app.hasStarted(); }, QDeadlineTimer(defaultRunDeadline)));
    settle();
    ExportDestinationManager& destination = app.exportDestinationManager();
    const DestinationIdentity shown = destination.identity();
    ASSERT_TRUE(shown.stableId);

    QTemporaryDir point;
    ASSERT_TRUE(point.isValid());
    if (::mount("lumvale-elsewhere", sys::encodedPath(point.path()).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "tmpfs mounts are refused here";
    settle();
    run(destination.waitForValidationToSettle());
    settle();
    ::umount2(sys::encodedPath(point.path()).constData(), MNT_DETACH);
    EXPECT_EQ(destination.status(), ExportDestinationStatus::ready);
    EXPECT_EQ(destination.identity(), shown);
    EXPECT_TRUE(destination.canExport());
}

} // namespace
} // namespace lv::test
