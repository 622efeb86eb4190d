/*
 * Checks that the advanced settings write through to the stored defaults, show what is stored
 * there, and lock while an export runs. The fixture builds its view at the first call of view(),
 * so a test can first put values into the defaults or start a destination. The update check goes
 * its own way: it depends on the updater in the environment, so two tests build a view of their
 * own around a changed copy of that environment.
 */
#include "ui/settings/advancedsettingsview.h"

#include "app/appcore.h"
#include "app/appupdating.h"
#include "app/disabledupdater.h"
#include "export/exportmanager.h"
#include "export/exportsettings.h"
#include "settingstestsupport.h"
#include "support/asynctest.h"
#include "support/uitestenvironment.h"
#include "ui/settings/settingstoggle.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

class AdvancedSettingsViewTest : public ::testing::Test {
protected:
    // Built on first use and then kept, so whatever a test prepares before its first call is what
    // the view starts from. It is shown and settled once, and later calls return it with no
    // further turn of the event loop.
    AdvancedSettingsView& view()
    {
        if (!m_view) {
            m_view = std::make_unique<AdvancedSettingsView>(ui.environment());
            m_view->show();
            settle();
        }
        return *m_view;
    }
    static void click(SettingsToggle* toggle) { clickBox(toggle); }
    // Reading as a string lets one comparison serve both kinds of setting: a stored bool comes
    // back as "true" or "false", a named choice as its own word.
    QString stored(const char* key) const { return ui.defaults->value(QString::fromLatin1(key)).toString(); }
    // The toggles an export locks. The update check is left out on purpose, since it stays usable
    // during an export.
    QList<SettingsToggle*> exportToggles()
    {
        return {view().includeOriginals(), view().convertHEIC(), view().livePhotosPaired(), view().videoSubfolder()};
    }

    UiTestEnvironment ui;
    std::unique_ptr<AdvancedSettingsView> m_view;
};

TEST_F(AdvancedSettingsViewTest, EachToggleStoresItsSettingBothWays)
{
    // The two values are what the key must hold after the first and the second click. For the
    // video layout that is "subfolder" and then "flat", so off is a stored value too and not a
    // removed key.
    const struct {
        const char* name;
        std::function<SettingsToggle*(AdvancedSettingsView&)> toggle;
        const char* key;
        QString on;
        QString off;
    } cases[] = {
        {"originals", [](AdvancedSettingsView& v) { return v.includeOriginals(); }, ExportSettings::kVersionSelectionKey,
         u"editedWithOriginals"_qs, u"edited"_qs},
        {"HEIC", [](AdvancedSettingsView& v) { return v.convertHEIC(); }, ExportSettings::kConvertHEICToJPEGKey,
         u"true"_qs, u"false"_qs},
        {"Live Photos", [](AdvancedSettingsView& v) { return v.livePhotosPaired(); },
         ExportSettings::kLivePhotosPairedExportKey, u"true"_qs, u"false"_qs},
        {"videos", [](AdvancedSettingsView& v) { return v.videoSubfolder(); }, ExportSettings::kVideoLayoutKey,
         u"subfolder"_qs, u"flat"_qs},
    };
    for (const auto& c : cases) {
        SettingsToggle* toggle = c.toggle(view());
        // The first click is expected to switch on, so a toggle that starts checked would swap the
        // two expected values; the test stops there instead.
        ASSERT_FALSE(toggle->isChecked()) << c.name;
        click(toggle);
        EXPECT_EQ(stored(c.key), c.on) << c.name;
        EXPECT_TRUE(toggle->isChecked()) << c.name;
        click(toggle);
        EXPECT_EQ(stored(c.key), c.off) << c.name;
        EXPECT_FALSE(toggle->isChecked()) << c.name;
    }
}

TEST_F(AdvancedSettingsViewTest, AStoredSettingShowsAsTheToggle)
{
    // Both values go in before the first view() call builds the page. The HEIC key stays unset and
    // has to show as off.
    ui.defaults->setValue(QString::fromLatin1(ExportSettings::kVideoLayoutKey), u"subfolder"_qs);
    ui.defaults->setValue(QString::fromLatin1(ExportSettings::kVersionSelectionKey), u"editedWithOriginals"_qs);
    EXPECT_TRUE(view().videoSubfolder()->isChecked());
    EXPECT_TRUE(view().includeOriginals()->isChecked());
    EXPECT_FALSE(view().convertHEIC()->isChecked());
}

TEST_F(AdvancedSettingsViewTest, AnExportLocksTheExportTogglesAndShowsTheBannerUntilItEnds)
{
    ui.addMarchAndApril();
    ui.startWithDestination();
    // isVisibleTo asks about the banner's own state relative to the page, so the answer doesn't
    // depend on whether the window itself is on screen.
    EXPECT_FALSE(view().bannerSection()->isVisibleTo(&view()));
    ui.core().exportManager().startExportAll();
    EXPECT_TRUE(ui.core().exportManager().hasExportWork());
    // Nothing runs the event loop between the start and these checks, so the lock and the banner
    // have to be in place when startExportAll returns.
    EXPECT_TRUE(view().bannerSection()->isVisibleTo(&view()));
    for (SettingsToggle* toggle : exportToggles())
        EXPECT_FALSE(toggle->isEnabled());
    ui.waitUntilIdle();
    EXPECT_FALSE(view().bannerSection()->isVisibleTo(&view()));
    for (SettingsToggle* toggle : exportToggles())
        EXPECT_TRUE(toggle->isEnabled());
}

// The updater that offers automatic checks: the in-memory one of screenshot mode.
TEST_F(AdvancedSettingsViewTest, TheUpdateCheckWritesTheUpdaterAndStaysUsableWhileExporting)
{
    // Declared before the view that gets its address, so it is destroyed after the view.
    DisabledUpdater updater;
    AppEnvironment environment = ui.environment();
    environment.appUpdater = &updater;
    AdvancedSettingsView shown(environment);
    EXPECT_FALSE(shown.automaticUpdates()->isChecked());
    EXPECT_EQ(shown.automaticUpdates()->checkBox()->objectName(), u"settings.advanced.automatic-updates"_qs);
    ui.addMarchAndApril();
    ui.startWithDestination();
    ui.core().exportManager().startExportAll();
    EXPECT_TRUE(shown.automaticUpdates()->isEnabled());
    click(shown.automaticUpdates());
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    EXPECT_TRUE(shown.automaticUpdates()->isChecked());
    // The export is let finish before the local view and updater go out of scope.
    ui.waitUntilIdle();
}

// Updates come from the package manager: the switch would change nothing, and its help says why.
TEST_F(AdvancedSettingsViewTest, UnderThePackageManagedUpdaterTheUpdateCheckIsShownDisabledWithItsReason)
{
    // A precondition of the case: the updater of the test environment must be one without
    // automatic checks, or the disabled toggle would prove nothing.
    ASSERT_FALSE(ui.environment().appUpdater->offersAutomaticChecks());
    EXPECT_FALSE(view().automaticUpdates()->isEnabled());
    EXPECT_FALSE(view().automaticUpdates()->isChecked());
    EXPECT_TRUE(view().automaticUpdates()->caption()->text().contains(u"updated by your package manager"_qs));
    EXPECT_TRUE(view().automaticUpdates()->isVisible());
}

TEST_F(AdvancedSettingsViewTest, WithoutAnUpdaterTheUpdateCheckIsOffAndFixed)
{
    AppEnvironment environment = ui.environment();
    // With no updater at all, the page still has to build and show the toggle as off and disabled.
    environment.appUpdater = nullptr;
    AdvancedSettingsView view(environment);
    EXPECT_FALSE(view.automaticUpdates()->isChecked());
    EXPECT_FALSE(view.automaticUpdates()->isEnabled());
}

} // namespace
} // namespace lv::test
