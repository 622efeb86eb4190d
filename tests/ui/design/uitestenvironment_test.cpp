/*
 * Checks the environment that other view tests build on: its services are the core's own objects,
 * its actions count their calls, and its clock and desktop settings are under the test's control.
 * The last test runs a month's export from the added photos through to the destination's files and
 * the stored record. There the photos are added and the destination set up before the export
 * starts, and results are read once the core is idle.
 */
#include "support/uitestenvironment.h"

#include "app/appcore.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "persistence/autoexport/autosyncclock.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/system/accessibilitysettings.h"
#include "records/exportrecordstore.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

TEST(UiTestEnvironmentTest, ViewsReceiveTheCoresServicesAndItsActionsCountTheirCalls)
{
    UiTestEnvironment ui;
    const AppEnvironment environment = ui.environment();
    AppCore& core = ui.core();
    EXPECT_EQ(environment.exportManager, &core.exportManager());
    EXPECT_EQ(environment.photoLibraryManager, &core.photoLibraryManager());
    EXPECT_EQ(environment.exportDestinationManager, &core.exportDestinationManager());
    EXPECT_EQ(environment.accessibility, &core.accessibility());
    EXPECT_EQ(environment.defaults, ui.defaults.get());
    EXPECT_EQ(environment.libraryFolder, ui.library.folder());
    environment.openSettings();
    environment.requestQuit();
    environment.requestQuit();
    EXPECT_EQ(ui.settingsOpened, 1);
    EXPECT_EQ(ui.quitRequests, 2);
}

TEST(UiTestEnvironmentTest, TheEnvironmentsClockIsTheManualOneAndTheDesktopSettingsReachTheViews)
{
    UiTestEnvironment ui;
    const AppEnvironment environment = ui.environment();
    const Date start = environment.clock->now();
    bool fired = false;
    // The returned value is held until the test ends, so the scheduled call does not depend on a
    // discarded result.
    const auto pending = environment.clock->schedule(5, [&fired] { fired = true; });
    // 4 of the 5 seconds pass without the call, and the next 1 completes them.
    ui.advance(4);
    EXPECT_FALSE(fired);
    ui.advance(1);
    EXPECT_TRUE(fired);
    EXPECT_EQ(environment.clock->now(), start.addingSeconds(5));

    EXPECT_FALSE(environment.accessibility->reduceMotion());
    // The environment was taken before this change, and its accessibility pointer still sees the
    // new value.
    ui.desktopAccessibility->set({.reduceMotion = true});
    EXPECT_TRUE(environment.accessibility->reduceMotion());
}

TEST(UiTestEnvironmentTest, AMonthExportedThroughTheRealPartsLandsInTheDestinationAndItsHistory)
{
    UiTestEnvironment ui;
    ui.addMarchAndApril();
    ui.startWithDestination();
    AppCore& core = ui.core();
    ASSERT_TRUE(core.exportDestinationManager().canExport());
    EXPECT_EQ(core.exportRecordStore().state(), RecordStoreState::ready);

    // Photos for March are in the library too, so a single file and a single record show that the
    // export kept to April.
    core.exportManager().startExportMonth(2024, 4);
    ui.waitUntilIdle();
    // Keeping just the paths with the year's folder leaves out whatever else the destination
    // holds.
    const QStringList files = namesIn(ui.destinationFiles()).filter(u"2024/"_qs);
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(u' '));
    EXPECT_TRUE(files[0].startsWith(u"2024/04/Spring"_qs)) << qPrintable(files[0]);
    EXPECT_EQ(core.exportRecordStore().storedRecords().size(), 1);
    EXPECT_TRUE(core.exportRecordStore().storedRecords().contains(ui.assets.april));
}

} // namespace
} // namespace lv::test
