/*
 * Checks that the settings tabs and one stored defaults key stay in step in both directions: a
 * stored value picks the tab, a write while the view is open switches it, and a click on a tab
 * writes its name back. The mapping is read straight from an in-memory store, while the window
 * tests share a fixture that builds the view on first use, so a test can seed the key before the
 * view exists. The last test adds the status pill, whose click has to end on the auto export tab.
 */
#include "ui/settings/settingsrootview.h"

#include "platform/core/inmemoryuserdefaults.h"
#include "support/asynctest.h"
#include "support/uitestenvironment.h"
#include "ui/export/autosyncstatuspill.h"
#include "ui/export/exportissuesview.h"

#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

const QString kKey = QString::fromLatin1(kSelectedSettingsTabKey);

TEST(SettingsRootViewTest, TheStoredTabIsShownAndAnUnknownOneReadsAsAutoExport)
{
    // No stored value, a name that matches no tab and a name in the wrong case fall back to
    // autoExport. "ExportIssues" beside "exportIssues" shows that the match is case sensitive.
    const struct {
        std::optional<QString> stored;
        SettingsTab expected;
    } cases[] = {
        {std::nullopt, SettingsTab::autoExport},
        {u"exportIssues"_qs, SettingsTab::exportIssues},
        {u"advanced"_qs, SettingsTab::advanced},
        {u"statusBar"_qs, SettingsTab::autoExport},
        {u"ExportIssues"_qs, SettingsTab::autoExport},
    };
    for (const auto& c : cases) {
        InMemoryUserDefaults defaults;
        // For nullopt nothing is written, so the key is truly absent when storedTab() reads it.
        if (c.stored)
            defaults.setValue(kKey, *c.stored);
        EXPECT_EQ(SettingsRootView::storedTab(defaults), c.expected) << c.stored.value_or(u"-"_qs).toStdString();
    }
}

class SettingsRootViewWindowTest : public ::testing::Test {
protected:
    // Builds and shows the view on the first call, so the value in the defaults at that moment is
    // the one it starts from. Later calls return the same view.
    SettingsRootView& root()
    {
        if (!m_root) {
            m_root = std::make_unique<SettingsRootView>(ui.environment());
            m_root->show();
            settle();
        }
        return *m_root;
    }

    // Declared before the view, so it is destroyed after it: the view is built from this
    // environment.
    UiTestEnvironment ui;
    std::unique_ptr<SettingsRootView> m_root;
};

TEST_F(SettingsRootViewWindowTest, TabsInTheirOrderWithTheIssuesListSecond)
{
    ui.defaults->setValue(kKey, u"exportIssues"_qs);
    EXPECT_EQ(root().count(), 3);
    EXPECT_EQ(root().tabText(0), u"Auto Export"_qs);
    EXPECT_EQ(root().tabText(1), u"Export Issues"_qs);
    EXPECT_EQ(root().tabText(2), u"Advanced"_qs);
    EXPECT_EQ(root().selectedTab(), SettingsTab::exportIssues);
    ASSERT_TRUE(root().exportIssues());
    EXPECT_TRUE(root().exportIssues()->isVisible());
}

TEST_F(SettingsRootViewWindowTest, TheIssuesListIsBuiltWhenItsTabIsFirstShown)
{
    EXPECT_EQ(root().selectedTab(), SettingsTab::autoExport);
    EXPECT_EQ(root().exportIssues(), nullptr);
    QTabBar* tabs = root().tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    ASSERT_TRUE(root().exportIssues());
    ExportIssuesView* built = root().exportIssues();
    EXPECT_TRUE(built->isVisible());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(root().exportIssues(), built);
}

TEST_F(SettingsRootViewWindowTest, AWriteWhileOpenSwitchesTheTabAndChoosingOneWritesIt)
{
    // Written before the first root() call, so this covers the start with an unknown name. The
    // write of "advanced" comes after that call and covers the live switch.
    ui.defaults->setValue(kKey, u"somethingElse"_qs);
    EXPECT_EQ(root().selectedTab(), SettingsTab::autoExport);
    ui.defaults->setValue(kKey, u"advanced"_qs);
    EXPECT_EQ(root().selectedTab(), SettingsTab::advanced);

    QTabBar* tabs = root().tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(root().selectedTab(), SettingsTab::exportIssues);
    EXPECT_EQ(ui.defaults->stringValue(kKey), u"exportIssues"_qs);
}

TEST_F(SettingsRootViewWindowTest, APillClickOpensTheWindowOnAutoExport)
{
    ui.defaults->setValue(kKey, u"advanced"_qs);
    const AppEnvironment environment = ui.environment();
    int opened = 0;
    // The opener raises the view and picks no tab, so the move to auto export has to come from the
    // pill's click.
    AutoSyncStatusPill pill({environment.defaults, environment.clock, {}, [&] {
                                 ++opened;
                                 root().raise();
                             }});
    pill.show();

    // The window is made by the opener, and again when it is already open on another tab.
    QTest::mouseClick(&pill, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(root().selectedTab(), SettingsTab::autoExport);
    root().setCurrentIndex(2);
    // Makes sure the move to the third tab reached the store, so the second click starts from a
    // stored value other than auto export.
    ASSERT_EQ(ui.defaults->stringValue(kKey), u"advanced"_qs);
    QTest::mouseClick(&pill, Qt::LeftButton);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(root().selectedTab(), SettingsTab::autoExport);
    EXPECT_TRUE(root().isVisible());
}

} // namespace
} // namespace lv::test
