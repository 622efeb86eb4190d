/*
 * Checks which services a started core hands out through its environment, and which updater it
 * builds with and without the screenshot flag.
 */
#include "app/appupdating.h"
#include "app/disabledupdater.h"
#include "app/frameworkupdater.h"
#include "app/loginitemcontroller.h"
#include "app/whatsnewstate.h"
#include "support/appfixture.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using AppCoreShellServicesTest = AppFixture;

TEST_F(AppCoreShellServicesTest, TheEnvironmentCarriesTheUpdaterTheLoginItemAndWhatsNew)
{
    AppCore& app = core();
    const AppEnvironment environment = app.environment();
    EXPECT_EQ(environment.appUpdater, &app.updater());
    // A plain start builds the framework updater, yet in this fixture it reports that it cannot
    // check for updates.
    EXPECT_NE(dynamic_cast<FrameworkUpdater*>(environment.appUpdater), nullptr);
    EXPECT_FALSE(environment.appUpdater->canCheckForUpdates());
    EXPECT_EQ(environment.loginItemController, &app.loginItemController());
    // Asserted rather than expected, because the next lines dereference this pointer.
    ASSERT_EQ(environment.whatsNewState, &app.whatsNewState());
    EXPECT_EQ(environment.whatsNewState->currentVersion(), u"1.0.0"_qs);
    EXPECT_EQ(environment.whatsNewState->catalog(), WhatsNewState::builtInCatalog());
}

TEST_F(AppCoreShellServicesTest, ScreenshotModeRunsWithoutTheUpdateFramework)
{
    AppCore& app = core({u"--screenshot-mode"_qs});
    EXPECT_NE(dynamic_cast<DisabledUpdater*>(&app.updater()), nullptr);
}

} // namespace
} // namespace lv::test
