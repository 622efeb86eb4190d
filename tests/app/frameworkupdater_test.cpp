/*
 * Checks that FrameworkUpdater mirrors the two observables of an UpdateFramework, passes setter
 * calls and check requests down to it, and lets go of it on destruction. Tests push values into a
 * fake framework's observables, then compare the updater's getters, its Qt signal counts and the
 * fake's write counter. The last two tests cover DisabledUpdater on its own and FrameworkUpdater
 * over PackageManagedUpdateFramework, whose switch lives in user defaults and so outlasts the
 * updater.
 */
#include "app/disabledupdater.h"
#include "app/frameworkupdater.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/system/packagemanagedupdateframework.h"
#include "platform/system/updateframework.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

// A framework whose values the test sets and whose writes it counts.
class FakeUpdateFramework : public UpdateFramework {
public:
    Observable<bool>& canCheckForUpdates() override { return canCheck; }
    Observable<bool>& automaticallyChecksForUpdates() override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool checks) override
    {
        // Counts equal values too, so a needless write by the updater shows up. Tests that set
        // automaticChecks directly bypass this counter.
        ++writes;
        automaticChecks.set(checks);
    }
    void checkForUpdates() override { ++checks; }
    bool offersAutomaticChecks() const override { return true; }

    Observable<bool> canCheck{true};
    Observable<bool> automaticChecks{true};
    int writes = 0;
    int checks = 0;
};

class FrameworkUpdaterTest : public ::testing::Test {
protected:
    // Shared with the updater under test, so the fake outlives it and can still notify once the
    // updater is destroyed.
    std::shared_ptr<FakeUpdateFramework> framework = std::make_shared<FakeUpdateFramework>();
};

TEST_F(FrameworkUpdaterTest, StartsAsAMirrorOfTheFramework)
{
    FrameworkUpdater updater(framework);
    EXPECT_TRUE(updater.canCheckForUpdates());
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    // Taking over the initial values must not go through the setter, or merely starting up would
    // write the preference.
    EXPECT_EQ(framework->writes, 0);
    updater.checkForUpdates();
    EXPECT_EQ(framework->checks, 1);
}

TEST_F(FrameworkUpdaterTest, ANewValueIsWrittenThroughOnceAndAnEqualOneIsSilent)
{
    FrameworkUpdater updater(framework);
    QSignalSpy changed(&updater, &AppUpdating::automaticallyChecksForUpdatesChanged);
    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(framework->writes, 0);

    updater.setAutomaticallyChecksForUpdates(false);
    // The write sets the very observable the updater mirrors, so the change can come back to it; a
    // count of one shows that this echo raises no second signal.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(framework->writes, 1);
    EXPECT_FALSE(framework->automaticChecks.value());
}

TEST_F(FrameworkUpdaterTest, FrameworkSideChangesAreMirroredWithoutWriteBack)
{
    FrameworkUpdater updater(framework);
    QSignalSpy automatic(&updater, &AppUpdating::automaticallyChecksForUpdatesChanged);
    QSignalSpy canCheck(&updater, &AppUpdating::canCheckForUpdatesChanged);

    framework->automaticChecks.set(false);
    framework->canCheck.set(false);
    // Repeats the value just set, so canCheck must still end at one signal.
    framework->canCheck.set(false);

    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_EQ(automatic.count(), 1);
    EXPECT_EQ(canCheck.count(), 1);
    EXPECT_EQ(framework->writes, 0);
}

TEST_F(FrameworkUpdaterTest, ANotificationAfterTheUpdaterIsGoneChangesNothing)
{
    {
        FrameworkUpdater updater(framework);
    }
    // A subscription left behind would make the two sets below call into a destroyed updater.
    EXPECT_EQ(framework->canCheck.subscriberCount(), 0);
    framework->canCheck.set(false);
    framework->automaticChecks.set(false);
    EXPECT_EQ(framework->writes, 0);
}

TEST(DisabledUpdaterTest, NeverChecksAndKeepsTheSwitchInMemory)
{
    DisabledUpdater updater;
    QSignalSpy changed(&updater, &AppUpdating::automaticallyChecksForUpdatesChanged);
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    updater.setAutomaticallyChecksForUpdates(true);
    updater.setAutomaticallyChecksForUpdates(true);
    updater.checkForUpdates();
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_EQ(changed.count(), 1);
}

TEST(PackageManagedUpdateFrameworkTest, CannotCheckAndKeepsThePreferenceInTheDefaults)
{
    InMemoryUserDefaults defaults;
    {
        // This scope ends the first updater and its framework, so the relaunched pair can learn
        // the value only from the defaults.
        FrameworkUpdater updater(std::make_shared<PackageManagedUpdateFramework>(defaults));
        EXPECT_FALSE(updater.canCheckForUpdates());
        EXPECT_FALSE(updater.automaticallyChecksForUpdates());
        updater.setAutomaticallyChecksForUpdates(true);
    }
    EXPECT_EQ(defaults.value(QString::fromLatin1(PackageManagedUpdateFramework::kAutomaticChecksKey)), QVariant(true));
    const FrameworkUpdater relaunched(std::make_shared<PackageManagedUpdateFramework>(defaults));
    EXPECT_TRUE(relaunched.automaticallyChecksForUpdates());
    EXPECT_FALSE(relaunched.canCheckForUpdates());
}

} // namespace
} // namespace lv
