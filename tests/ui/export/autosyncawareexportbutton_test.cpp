/*
 * Checks that the export button runs its action at once when no automatic run is active, and
 * otherwise asks first. Cancel leaves the run going; the other choice ends it before the action
 * starts.
 */
#include "ui/export/autosyncawareexportbutton.h"

#include "exportviewsfixture.h"


namespace lv::test {
namespace {

using AutoSyncAwareExportButtonTest = ExportViewsTest;

TEST_F(AutoSyncAwareExportButtonTest, WithoutAnAutomaticRunThePressRunsTheActionAtOnce)
{
    int actions = 0;
    AutoSyncAwareExportButton button(exports(), u"Export Month"_qs, [&] { ++actions; });
    EXPECT_EQ(button.text(), u"Export Month"_qs);
    button.click();
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(button.confirmation());
}

TEST_F(AutoSyncAwareExportButtonTest, DuringAnAutomaticRunCancelLeavesItAndRunNowSupersedesItFirst)
{
    // The closed writer holds the automatic run at its gate, so it is still active at both clicks.
    // It is reopened at the end to let the superseded run finish.
    writer->close();
    startAutomaticRun();
    waitForGate();
    QWidget window;
    int actions = 0;
    // Starts as true, so the false expected below can only have been read inside the action.
    bool runActiveAtAction = true;
    auto* button = new AutoSyncAwareExportButton(exports(), u"Export Month"_qs, [&] {
        ++actions;
        runActiveAtAction = exports().isAutoSyncRunActive();
    }, &window);
    window.show();

    button->click();
    ASSERT_TRUE(button->confirmation());
    EXPECT_EQ(actions, 0);
    pressButton(*button->confirmation(), u"Cancel"_qs);
    EXPECT_TRUE(exports().isAutoSyncRunActive());
    EXPECT_EQ(actions, 0);

    button->click();
    ASSERT_TRUE(button->confirmation());
    pressButton(*button->confirmation(), u"Run Export Month Now"_qs);
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(runActiveAtAction);
    writer->open();
    EXPECT_EQ(run(automaticRun.value()).result, ExportRunResult::superseded);
}

} // namespace
} // namespace lv::test
