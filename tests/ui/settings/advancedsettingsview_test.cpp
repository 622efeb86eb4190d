#include "ui/settings/advancedsettingsview.h"

#include "app/appcore.h"
#include "app/appupdating.h"
#include "export/exportmanager.h"
#include "export/exportsettings.h"
#include "settingstestsupport.h"
#include "support/asynctest.h"
#include "support/uitestenvironment.h"
#include "ui/settings/settingstoggle.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QTest>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

class AdvancedSettingsViewTest : public ::testing::Test {
protected:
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
    QString stored(const char* key) const { return ui.defaults->value(QString::fromLatin1(key)).toString(); }
    QList<SettingsToggle*> exportToggles()
    {
        return {view().includeOriginals(), view().convertHEIC(), view().livePhotosPaired(), view().videoSubfolder()};
    }

    UiTestEnvironment ui;
    std::unique_ptr<AdvancedSettingsView> m_view;
};

TEST_F(AdvancedSettingsViewTest, EachToggleStoresItsSettingBothWays)
{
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
    EXPECT_FALSE(view().bannerSection()->isVisibleTo(&view()));
    ui.core().exportManager().startExportAll();
    EXPECT_TRUE(ui.core().exportManager().hasExportWork());
    EXPECT_TRUE(view().bannerSection()->isVisibleTo(&view()));
    for (SettingsToggle* toggle : exportToggles())
        EXPECT_FALSE(toggle->isEnabled());
    ui.waitUntilIdle();
    EXPECT_FALSE(view().bannerSection()->isVisibleTo(&view()));
    for (SettingsToggle* toggle : exportToggles())
        EXPECT_TRUE(toggle->isEnabled());
}

TEST_F(AdvancedSettingsViewTest, TheUpdateCheckWritesTheUpdaterAndStaysUsableWhileExporting)
{
    AppUpdating& updater = *ui.environment().appUpdater;
    const bool before = updater.automaticallyChecksForUpdates();
    EXPECT_EQ(view().automaticUpdates()->isChecked(), before);
    EXPECT_EQ(view().automaticUpdates()->checkBox()->objectName(), u"settings.advanced.automatic-updates"_qs);
    ui.addMarchAndApril();
    ui.startWithDestination();
    ui.core().exportManager().startExportAll();
    EXPECT_TRUE(view().automaticUpdates()->isEnabled());
    click(view().automaticUpdates());
    EXPECT_EQ(updater.automaticallyChecksForUpdates(), !before);
    EXPECT_EQ(view().automaticUpdates()->isChecked(), !before);
    ui.waitUntilIdle();
}

TEST_F(AdvancedSettingsViewTest, WithoutAnUpdaterTheUpdateCheckIsOffAndFixed)
{
    AppEnvironment environment = ui.environment();
    environment.appUpdater = nullptr;
    AdvancedSettingsView view(environment);
    EXPECT_FALSE(view.automaticUpdates()->isChecked());
    EXPECT_FALSE(view.automaticUpdates()->isEnabled());
}

} // namespace
} // namespace lv::test
