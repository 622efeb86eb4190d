/*
 * Checks the three places that show automatic export outside the export screens: the status pill,
 * the menu bar menu and the tray label. The pill is given a state and retry entries and turns them
 * into text, symbol and a call for attention, with a manual clock fixing the present. The menu is
 * tied to a real manager, so triggering an item changes the manager and the menu follows. The
 * label's functions are static and need a state alone.
 */
#include "autoexport/autosyncmanager.h"
#include "model/selection/settingstab.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "platform/async/manualclock.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "support/asynctest.h"
#include "ui/export/autosyncawareexportbutton.h"
#include "ui/export/autosyncmenubarcontent.h"
#include "ui/export/autosyncmenubarlabel.h"
#include "ui/export/autosyncstatuspill.h"

#include <QAction>

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(AutoSyncStatusPillTest, AClickChoosesTheAutoExportTabBeforeOpeningTheSettings)
{
    InMemoryUserDefaults defaults;
    // Starts on a different tab, so finding autoExport at the moment the settings open shows that
    // the click stored it first.
    defaults.setValue(QString::fromLatin1(kSelectedSettingsTabKey), toRawValue(SettingsTab::exportIssues));
    SystemAutoSyncClock clock(std::make_shared<ManualClock>(Date(1000)));
    QString tabWhenOpened;
    int fallbackOpened = 0;
    // The third member is the fallback and the fourth opens the settings. With both given, the
    // click must use the fourth, and the fallback count stays 0.
    AutoSyncStatusPill pill({&defaults, &clock, [&] { ++fallbackOpened; },
                             [&] { tabWhenOpened = defaults.stringValue(QString::fromLatin1(kSelectedSettingsTabKey)); }});
    // The clock stands at 1000 and the run is due at 1030, hence the 30s in the tool tip.
    pill.setState(AutoSyncState::scheduled(AutoSyncReason::photosChanged, Date(1030)));
    EXPECT_EQ(pill.text(), u"Scheduled"_qs);
    EXPECT_EQ(pill.toolTip(), u"Run scheduled (library changed) — fires in 30s"_qs);
    EXPECT_EQ(pill.accessibleName(), u"Auto Export scheduled, library changed"_qs);
    EXPECT_EQ(pill.accessibleDescription(), u"Opens Auto Export settings"_qs);
    EXPECT_EQ(pill.symbol(), u"clock.fill"_qs);

    pill.click();
    EXPECT_EQ(tabWhenOpened, u"autoExport"_qs);
    EXPECT_EQ(fallbackOpened, 0);
}

// Idle is "Up to date" only while no version waits for the user.
TEST(AutoSyncStatusPillTest, IdleOverVersionsThatNeedActionCallsForAttention)
{
    SystemAutoSyncClock clock(std::make_shared<ManualClock>(Date(1000)));
    // Without defaults or callbacks the pill can still show states; nothing in this test clicks
    // it.
    AutoSyncStatusPill pill({nullptr, &clock, {}, {}});
    // Builds a retry state with a single entry. The date says when a timed retry is due; nullopt
    // means that no time is set.
    const auto waiting = [](AutoSyncFailureCategory category, std::optional<Date> nextEligibleAt) {
        RetryEntry entry{category, toRawValue(category), 1, Date(900), Date(900), nextEligibleAt};
        return AutoSyncRetryState::fromItems({{{u"timeline"_qs, u"A"_qs, u"original"_qs}, entry}});
    };
    // A missing date does not by itself call for attention: destinationUnavailable has none and
    // still reads as up to date, because the next run retries it. A full disk or a read-only drive
    // does call for it, but only while idle, as the running case keeps its own text.
    const struct {
        const char* name;
        AutoSyncState state;
        AutoSyncRetryState retries;
        QString text;
    } cases[] = {
        {"nothing waits", AutoSyncState::idle(), {}, u"Up to date"_qs},
        {"a full disk", AutoSyncState::idle(), waiting(AutoSyncFailureCategory::destinationNoSpace, std::nullopt),
         u"Needs action"_qs},
        {"a read-only drive", AutoSyncState::idle(),
         waiting(AutoSyncFailureCategory::destinationPermission, std::nullopt), u"Needs action"_qs},
        {"retried on a timer", AutoSyncState::idle(),
         waiting(AutoSyncFailureCategory::photoKitTransient, Date(1030)), u"Up to date"_qs},
        {"retried on the next run", AutoSyncState::idle(),
         waiting(AutoSyncFailureCategory::destinationUnavailable, std::nullopt), u"Up to date"_qs},
        {"running", AutoSyncState::running(AutoSyncReason::photosChanged),
         waiting(AutoSyncFailureCategory::destinationNoSpace, std::nullopt), u"Exporting"_qs},
    };
    // One pill goes through all the cases, so a state or retry entry left over from the previous
    // case would show up as a wrong text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pill.setState(c.state);
        pill.setRetries(c.retries);
        EXPECT_EQ(pill.text(), c.text);
        EXPECT_EQ(pill.callsForAttention(), c.text == u"Needs action"_qs);
    }
    // The last case leaves the pill running over a full disk entry. Going idle without setting the
    // retries again brings up the warning, so the pill must have kept them during the run.
    EXPECT_EQ(pill.symbol(), u"arrow.triangle.2.circlepath"_qs);
    pill.setState(AutoSyncState::idle());
    EXPECT_EQ(pill.symbol(), u"exclamationmark.triangle.fill"_qs);
    EXPECT_EQ(pill.toolTip(), u"Some items need action. Click to open settings."_qs);
}

TEST(AutoSyncMenuBarContentTest, TheMenuFollowsTheManagerAndEachItemIsOneCall)
{
    AutoSyncManager autoSync;
    int windowsOpened = 0;
    int settingsOpened = 0;
    int quits = 0;
    AutoSyncMenuBarContent menu(autoSync, [&] { ++windowsOpened; }, [&] { ++settingsOpened; }, [&] { ++quits; });
    EXPECT_EQ(menu.statusLine()->text(), u"Auto Export is off"_qs);
    EXPECT_FALSE(menu.statusLine()->isEnabled());
    EXPECT_FALSE(menu.enableAction()->isChecked());
    EXPECT_FALSE(menu.exportNowAction()->isEnabled());
    // No window runs Auto Export on a key, so the menu shows none for it.
    EXPECT_TRUE(menu.exportNowAction()->shortcut().isEmpty());
    EXPECT_EQ(menu.openWindowAction()->text(), u"Open Lumvale"_qs);
    EXPECT_EQ(menu.openSettingsAction()->shortcut(), QKeySequence(u"Ctrl+,"_qs));
    EXPECT_EQ(menu.quitAction()->shortcut(), QKeySequence(u"Ctrl+Q"_qs));
    EXPECT_EQ(menu.quitAction()->text(), u"Quit Lumvale"_qs);

    // The item toggles: the first trigger switches the manager on, the second switches it off
    // again, and the check mark follows the manager.
    menu.enableAction()->trigger();
    EXPECT_TRUE(autoSync.isEnabled());
    EXPECT_TRUE(menu.enableAction()->isChecked());
    menu.enableAction()->trigger();
    EXPECT_FALSE(autoSync.isEnabled());
    menu.openWindowAction()->trigger();
    menu.openSettingsAction()->trigger();
    menu.quitAction()->trigger();
    EXPECT_EQ(windowsOpened, 1);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(quits, 1);
}

TEST(AutoSyncMenuBarLabelTest, TheTrayShowsTheStatesSymbolAndStatusLine)
{
    const AutoSyncState running = AutoSyncState::running(AutoSyncReason::appLaunch);
    EXPECT_EQ(AutoSyncMenuBarLabel::symbol(running), u"arrow.triangle.2.circlepath.icloud"_qs);
    EXPECT_EQ(AutoSyncMenuBarLabel::toolTip(running), u"Auto Export: running…"_qs);
    // A null icon would leave the tray with nothing to draw, so both a running and a disabled
    // state must give a real one.
    EXPECT_FALSE(AutoSyncMenuBarLabel::icon(running).isNull());
    EXPECT_FALSE(AutoSyncMenuBarLabel::icon(AutoSyncState::disabled()).isNull());
}

} // namespace
} // namespace lv
