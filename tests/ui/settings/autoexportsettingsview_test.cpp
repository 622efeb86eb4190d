/*
 * Checks the auto export page from its pure rules up to a real run. Two plain tests cover when
 * Export Now is offered and which banner wins; the others drive the page over a live core through
 * clicks and state changes. Saved scopes and folder contents have to be in place before the page
 * or the core first reads them, which is why the fixture creates its view lazily. Results that
 * arrive later are awaited with a deadline or a settle, and hand-driven tickers replace the timers
 * of the timed rows.
 */
#include "ui/settings/autoexportsettingsview.h"

#include "app/appcore.h"
#include "app/applifecyclecoordinator.h"
#include "autoexport/autosyncmanager.h"
#include "autoexport/userdefaultsautoexportscopestore.h"
#include "destination/destinationsafetymonitor.h"
#include "destination/exportdestinationmanager.h"
#include "manualticker.h"
#include "settingstestsupport.h"
#include "support/asynctest.h"
#include "support/uitestenvironment.h"
#include "ui/settings/autoexportrecoveryprompt.h"
#include "ui/settings/destinationrecordrecoveryview.h"
#include "ui/settings/lastrunrow.h"
#include "ui/settings/migrationconflictbanner.h"
#include "ui/settings/settingstoggle.h"
#include "ui/settings/statussummaryrow.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Banner = AutoExportRecoveryPrompt::Banner;

// A waiting state still offers the button, since the request can be queued, while a blocked one
// doesn't. So waiting on destinationChecking gives true, and blocked on noScopesSelected gives
// false. A run in progress and a disabled Auto Export refuse it as well.
TEST(AutoExportSettingsRulesTest, ExportNowIsOfferedWhileWaitingScheduledOrIdle)
{
    const struct {
        AutoSyncState state;
        bool enabled;
    } cases[] = {
        {AutoSyncState::waiting(AutoSyncBlockedReason::destinationChecking), true},
        {AutoSyncState::scheduled(AutoSyncReason::photosChanged, Date(1)), true},
        {AutoSyncState::idle(), true},
        {AutoSyncState::blocked(AutoSyncBlockedReason::noScopesSelected), false},
        {AutoSyncState::running(AutoSyncReason::appLaunch), false},
        {AutoSyncState::disabled(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoExportSettingsView::canExportNow(c.state), c.enabled) << int(c.state.kind);
}

// The first argument is the conflict, the second the need for confirmation. With both true the
// conflict wins, and the confirmation shows only once the conflict is gone.
TEST(AutoExportSettingsRulesTest, TheConflictBannerComesBeforeTheConfirmation)
{
    EXPECT_EQ(AutoExportRecoveryPrompt::bannerFor(true, true), Banner::migrationConflict);
    EXPECT_EQ(AutoExportRecoveryPrompt::bannerFor(true, false), Banner::migrationConflict);
    EXPECT_EQ(AutoExportRecoveryPrompt::bannerFor(false, true), Banner::safetyConfirmation);
    EXPECT_EQ(AutoExportRecoveryPrompt::bannerFor(false, false), Banner::none);
}

class AutoExportSettingsViewTest : public ::testing::Test {
protected:
    // The first call builds, shows and settles the page, so a test that seeds the defaults must do
    // it earlier.
    AutoExportSettingsView& view()
    {
        if (!m_view) {
            m_view = std::make_unique<AutoExportSettingsView>(ui.environment(), tickers.factory());
            m_view->show();
            settle();
        }
        return *m_view;
    }
    AppCore& app() { return ui.core(); }
    // Reads the saved bytes rather than the store's own copy, so it proves what would survive a
    // restart. Bytes that don't parse give an empty object, whose absent keys equal neither true
    // nor false, so the comparisons on it fail.
    QJsonObject storedSelection() const
    {
        return QJsonDocument::fromJson(
                   ui.defaults->dataValue(QString::fromLatin1(UserDefaultsAutoExportScopeStore::kSelectionKey)))
            .object();
    }

    UiTestEnvironment ui;
    ManualTickers tickers;
    // Declared last and so destroyed first, while the environment and the tickers it was built
    // from still exist.
    std::unique_ptr<AutoExportSettingsView> m_view;
};

TEST_F(AutoExportSettingsViewTest, BannersFollowTheConflictThenTheConfirmation)
{
    // Files of their own in the folder, and no history: the destination needs review.
    QFile file(ui.destinationRoot() + u"/notes.txt"_qs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
    file.close();
    ui.startWithDestination();
    // The verdict on the folder comes some time after the start, so it is awaited. Only when it
    // asks for confirmation do both conditions hold below, and only then does the test of their
    // order mean something.
    ASSERT_TRUE(detail::spinUntil([&] { return app().destinationSafetyMonitor().verdict().needsConfirmation; },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    app().lifecycleCoordinator().setMigrationConflict(MigrationConflictState{u"NEW"_qs, u"OLD"_qs});
    settle();
    EXPECT_EQ(view().recoveryPrompt()->banner(), Banner::migrationConflict);
    EXPECT_TRUE(view().recoveryPrompt()->isVisibleTo(&view()));

    // Clearing the conflict uncovers the confirmation that was due all along; nothing has to raise
    // it again.
    app().lifecycleCoordinator().setMigrationConflict(std::nullopt);
    settle();
    EXPECT_EQ(view().recoveryPrompt()->banner(), Banner::safetyConfirmation);

    app().destinationSafetyMonitor().confirm();
    settle();
    EXPECT_EQ(view().recoveryPrompt()->banner(), Banner::none);
    EXPECT_FALSE(view().recoveryPrompt()->isVisibleTo(&view()));
}

TEST_F(AutoExportSettingsViewTest, AScopeTogglePersistsTheWholeSelectionWithOneFlagChanged)
{
    // Two flags start on and two off. A toggle that wrote just its own flag, or rebuilt the
    // selection from defaults, would lose timeline or albums here.
    ui.defaults->setValue(QString::fromLatin1(UserDefaultsAutoExportScopeStore::kSelectionKey),
                          QByteArray(R"({"albums":true,"favorites":false,"sharedAlbums":false,"timeline":true})"));
    EXPECT_TRUE(view().timelineToggle()->isChecked());
    EXPECT_TRUE(view().albumsToggle()->isChecked());
    clickBox(view().favoritesToggle());
    const QJsonObject stored = storedSelection();
    EXPECT_EQ(stored.value(u"timeline"_qs), true);
    EXPECT_EQ(stored.value(u"favorites"_qs), true);
    EXPECT_EQ(stored.value(u"albums"_qs), true);
    EXPECT_EQ(stored.value(u"sharedAlbums"_qs), false);
    // The live store must agree with the saved bytes, since the selection is read from both
    // places.
    EXPECT_TRUE(app().autoSyncScopeStore().selection().favorites);
}

TEST_F(AutoExportSettingsViewTest, ExportNowFollowsTheStateAndAsksForARun)
{
    ui.defaults->setValue(QString::fromLatin1(UserDefaultsAutoExportScopeStore::kSelectionKey),
                          QByteArray(R"({"albums":false,"favorites":false,"sharedAlbums":false,"timeline":true})"));
    ui.startWithDestination();
    // A scope and a destination are ready here, so the switch alone keeps the state at disabled.
    EXPECT_EQ(app().autoSyncManager().state().kind, AutoSyncState::Kind::disabled);
    EXPECT_FALSE(view().exportNowButton()->isEnabled());
    EXPECT_EQ(view().exportNowHint()->text(), u"Enable Auto Export above to use Export Now."_qs);

    clickBox(view().enableToggle());
    EXPECT_TRUE(app().autoSyncManager().isEnabled());
    // Enabling doesn't have to make the button usable at once; the state may first pass through
    // one that refuses a run.
    ASSERT_TRUE(detail::spinUntil([&] { return view().exportNowButton()->isEnabled(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    // No run has finished yet, so the summary awaited below can come only from the click.
    EXPECT_FALSE(app().autoSyncManager().lastRunSummary());
    // The clock stands still: only Export Now can start a run before the launch's debounce.
    QTest::mouseClick(view().exportNowButton(), Qt::LeftButton);
    ASSERT_TRUE(detail::spinUntil([&] { return app().autoSyncManager().lastRunSummary().has_value(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    ui.waitUntilIdle();
    EXPECT_EQ(view().statusRow()->state(), app().autoSyncManager().state());
    EXPECT_TRUE(view().lastRunRow()->isVisibleTo(&view()));
}

TEST_F(AutoExportSettingsViewTest, TheTimedRowsTickOnlyWhileTheFormIsShown)
{
    view();
    // Tickers are looked up by their interval. The pointer is kept so that the same ticker can be
    // asked again after the page is hidden.
    ManualTicker* status = tickers.of(StatusSummaryRow::kTickMs);
    ASSERT_TRUE(status && tickers.of(30'000));
    EXPECT_TRUE(status->running);
    EXPECT_TRUE(tickers.of(30'000)->running);
    view().hide();
    EXPECT_FALSE(status->running);
}

TEST_F(AutoExportSettingsViewTest, ResolveOpensTheConflictSheet)
{
    app().lifecycleCoordinator().setMigrationConflict(
        MigrationConflictState{u"0123456789ABCDEF"_qs, u"LEGACY"_qs});
    settle();
    QTest::mouseClick(view().recoveryPrompt()->migrationConflictBanner()->button(), Qt::LeftButton);
    ASSERT_TRUE(view().recoverySheet());
    EXPECT_TRUE(view().recoverySheet()->isVisible());
    // Ids are cut to their first 12 characters: the 16 of 0123456789ABCDEF become 0123456789AB and
    // an ellipsis. LEGACY has 6, so it stays whole, but the ellipsis follows it all the same.
    EXPECT_EQ(view().recoverySheet()->diagnosticLines(),
              (QStringList{u"Current id: 0123456789AB…"_qs, u"Legacy id: LEGACY…"_qs}));
}

} // namespace
} // namespace lv::test
