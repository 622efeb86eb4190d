/*
 * Tests the list of files that an automatic export could not write, with the real app core running
 * over a fake file service. A typical test makes one file move fail for want of space, lets Auto
 * Export run, and then reads the view's presentation, its list model or the manager's retry state.
 * Retry is pressed by mouse, keyboard and accessibility action, and each way must clear the retry
 * entry and ask for a new run. Time moves only when a test advances the clock, so the order is set
 * the failure, start, run, open the view, then wait for its metadata.
 */
#include "ui/export/exportissuesview.h"

#include "app/appcore.h"
#include "autoexport/autosyncmanager.h"
#include "autoexport/userdefaultsautoexportscopestore.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/photolibrarymanager.h"
#include "records/exportrecordstore.h"
#include "support/asynctest.h"
#include "support/fakefileioservice.h"
#include "support/uitestenvironment.h"
#include "ui/export/exportissuedelegate.h"
#include "ui/export/exportissuerow.h"

#include <QAccessible>
#include <QListView>
#include <QSignalSpy>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

namespace lv::test {
namespace {

class ExportIssuesViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test keeps its own pointer to the same file service, so a failure set on fakeFiles
        // later reaches the moves that the app makes.
        ui.composition().fileSystem = fakeFiles;
        // Three assets, IMG_1 to IMG_3, dated 1 to 3 June 2024 at noon UTC, so they all fall in
        // one month in any time zone up to twelve hours from UTC.
        for (int day = 1; day <= 3; ++day) {
            LibraryBuilder::AssetSpec spec;
            spec.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 6, day), QTime(12, 0), Qt::UTC));
            spec.stem = u"IMG_%1"_qs.arg(day);
            assetIds << ui.library.add(spec);
        }
        // Auto Export is on and only the timeline is in its scope before any test starts the core,
        // so a run has just these three assets to export.
        ui.defaults->setValue(QString::fromLatin1(AutoSyncManager::kEnabledKey), true);
        ui.defaults->setValue(QString::fromLatin1(UserDefaultsAutoExportScopeStore::kSelectionKey),
                           QByteArray(R"({"albums":false,"favorites":false,"sharedAlbums":false,"timeline":true})"));
    }
    // The view is built from ui.environment() and must go before it. m_view is also declared after
    // ui, which gives the same order.
    void TearDown() override { m_view.reset(); }
    AppCore& app() { return ui.core(); }
    AutoSyncManager& autoSync() { return app().autoSyncManager(); }
    // Waits until Auto Export schedules a run, lets it fire and waits for its end.
    void runAutoExport()
    {
        // A failed ASSERT in this helper ends the helper only, and the calling test goes on with
        // its next line.
        ASSERT_TRUE(detail::spinUntil([&] { return autoSync().state().kind == AutoSyncState::Kind::scheduled; },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        // Advances by exactly what is left: a run due 30 seconds after the clock's present time
        // moves it by 30.
        ui.advance(autoSync().state().fireAt.secondsSince(ui.clock->now()));
        waitForAutoExportToEnd();
    }
    void waitForAutoExportToEnd()
    {
        // The manager's state alone is not enough: the export manager must also have no work and
        // no active run context before the run counts as over.
        ASSERT_TRUE(detail::spinUntil(
            [&] {
                return autoSync().state().kind != AutoSyncState::Kind::running
                    && !app().exportManager().hasExportWork() && !app().exportManager().activeRunContext();
            },
            QDeadlineTimer(lv::test::defaultRunDeadline)));
        ui.waitUntilIdle();
    }
    // One version could not be written for want of space.
    void runWithOneVariantOutOfSpace()
    {
        // Set before the start so that the first automatic run meets the error. One retry entry
        // must be left afterwards, which the tests below rely on.
        fakeFiles->setFailure(FakeFileIOService::Operation::moveItemExclusively,
                              Error::posix(ENOSPC, {}, ui.destinationRoot()), 1);
        ui.startWithDestination();
        runAutoExport();
        ASSERT_EQ(autoSync().currentRetryState().size(), 1);
    }
    ExportIssuesView& view()
    {
        // Built on first use and then kept, so a test that calls this after its run opens the view
        // on a finished failure. The view is sized and shown because the row and button rectangles
        // come from a laid out list.
        if (!m_view) {
            m_view = std::make_unique<ExportIssuesView>(ui.environment());
            m_view->resize(700, 600);
            m_view->show();
            settle();
        }
        return *m_view;
    }
    void waitForMetadata()
    {
        // The first call of view() in here may itself create the view, so this works as the
        // opening step of a test. The final settle() lets the loaded names reach the list.
        ASSERT_TRUE(detail::spinUntil([&] { return !view().metadataTask().isRunning(); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
    }
    // Returns a reference into the view's presentation, so copy the issue if it must outlive a
    // rebuild. value(0) gives a default section for an empty list, which lets the second check
    // report a count of 0; the return needs one section with one issue.
    const ExportIssue& onlyIssue()
    {
        const ExportIssuesPresentation& shown = view().presentation();
        EXPECT_EQ(shown.sections.size(), 1);
        EXPECT_EQ(shown.sections.value(0).issues.size(), 1);
        return shown.sections[0].issues[0];
    }
    // Row 0 is the section's header, so the first issue is row 1.
    QModelIndex issueRow() { return view().list()->model()->index(1, 0); }
    void clickRetry()
    {
        QListView* list = view().list();
        // The button is not a widget: the delegate works out its rectangle inside the row.
        // visualRect() is in viewport coordinates, so the click has to go to the viewport and not
        // to the list.
        const QRect button = view().delegate()->retryButtonRect(list->visualRect(issueRow()), issueRow());
        ASSERT_TRUE(button.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
        settle();
    }

    UiTestEnvironment ui;
    std::shared_ptr<FakeFileIOService> fakeFiles = std::make_shared<FakeFileIOService>();
    QStringList assetIds;
    std::unique_ptr<ExportIssuesView> m_view;
};

TEST_F(ExportIssuesViewTest, NothingFailedShowsTheEmptyState)
{
    ui.startWithDestination();
    EXPECT_EQ(view().presentation().content, ExportIssuesPresentation::Content::empty);
    EXPECT_EQ(view().notice(), std::nullopt);
}

TEST_F(ExportIssuesViewTest, AVersionOutOfSpaceInAnAutomaticRunIsListedWithItsNameAndRetryState)
{
    runWithOneVariantOutOfSpace();
    waitForMetadata();
    ASSERT_EQ(view().presentation().content, ExportIssuesPresentation::Content::issues);
    EXPECT_EQ(view().presentation().sections[0].category, AutoSyncFailureCategory::destinationNoSpace);
    EXPECT_EQ(view().list()->model()->data(view().list()->model()->index(0, 0)), u"Destination Out of Space"_qs);
    const ExportIssue& issue = onlyIssue();
    ASSERT_TRUE(issue.retry);
    EXPECT_EQ(issue.retry->attemptCount, 1);
    EXPECT_TRUE(issue.filename && issue.filename->startsWith(u"IMG_"_qs)) << issue.filename.value_or(u"-"_qs).toStdString();
    EXPECT_TRUE(issue.creationDate);
    const ExportIssueRow row(issue, view().presentation().canRetry, true);
    EXPECT_TRUE(row.offersRetry());
    EXPECT_TRUE(row.isRetryEnabled());
    EXPECT_EQ(row.explanation(), u"The destination drive doesn't have enough space."_qs);
    // The clock and an en_US formatter are passed in, so the wording does not hang on the
    // machine's time or locale. Any of three endings will do, since this test does not fix how far
    // the entry is from its next retry.
    const QString status = row.statusText(ui.clock->now(), RelativeDateFormatter(QLocale(u"en_US"_qs)));
    EXPECT_TRUE(status.startsWith(u"Last failed "_qs)) << status.toStdString();
    EXPECT_TRUE(status.endsWith(u" · needs action"_qs) || status.contains(u" · auto-retry "_qs)
                || status.endsWith(u" · eligible to retry now"_qs))
        << status.toStdString();
}

TEST_F(ExportIssuesViewTest, AHiddenViewRebuildsNothingAndOnceWhenShownAgain)
{
    runWithOneVariantOutOfSpace();
    waitForMetadata();
    ASSERT_TRUE(view().presentation().canRetry);
    // A model reset stands for a rebuild. Turning Auto Export off while the view is hidden must
    // give 0 resets and leave canRetry at its old value; showing the view gives exactly 1 and the
    // new value.
    QSignalSpy rebuilt(view().list()->model(), &QAbstractItemModel::modelReset);
    view().hide();
    autoSync().setEnabled(false);
    ui.waitUntilIdle();
    settle();
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_TRUE(view().presentation().canRetry);

    view().show();
    settle();
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_FALSE(view().presentation().canRetry);
}

TEST_F(ExportIssuesViewTest, RetryForgetsTheEntryAndAsksAutoExportToRun)
{
    runWithOneVariantOutOfSpace();
    waitForMetadata();
    // Kept to tell the retry's run from the first one, as the state after the press may be
    // scheduled or already running.
    const std::optional<ExportRunSummary> before = autoSync().lastRunSummary();
    clickRetry();
    EXPECT_TRUE(autoSync().currentRetryState().isEmpty());
    const AutoSyncState& state = autoSync().state();
    EXPECT_TRUE(state.kind == AutoSyncState::Kind::running || state.kind == AutoSyncState::Kind::scheduled)
        << int(state.kind);
    EXPECT_EQ(state.reason, AutoSyncReason::userExportNow);
    // The time does not move, so the retry has to run without any further wait. It succeeds
    // because the failure was set for the first run's move, and the list is then empty.
    ui.advance(0);
    ASSERT_TRUE(detail::spinUntil([&] { return autoSync().lastRunSummary() != before; },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    waitForAutoExportToEnd();
    EXPECT_EQ(view().presentation().content, ExportIssuesPresentation::Content::empty);
}

TEST_F(ExportIssuesViewTest, RetryShowsItsHelpAndEnterOnItsRowPressesIt)
{
    runWithOneVariantOutOfSpace();
    waitForMetadata();
    QListView* list = view().list();
    const QRect button = view().delegate()->retryButtonRect(list->visualRect(issueRow()), issueRow());
    ASSERT_TRUE(button.isValid());
    // The help event carries the same point twice, local to the viewport and global, and
    // QToolTip::text() reads back what the delegate made of it.
    QHelpEvent help(QEvent::ToolTip, button.center(), list->viewport()->mapToGlobal(button.center()));
    QCoreApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QString::fromLatin1(ExportIssueRow::kRetryHelp));

    list->setFocus();
    // A key on the header row must leave the retry entry alone; only the issue row below it
    // reacts.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(autoSync().currentRetryState().isEmpty()) << "the section's header offers nothing";
    list->setCurrentIndex(issueRow());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(autoSync().currentRetryState().isEmpty());
    EXPECT_EQ(autoSync().state().reason, AutoSyncReason::userExportNow);
    ui.advance(0);
    waitForAutoExportToEnd();
}

TEST_F(ExportIssuesViewTest, AScreenReaderMeetsEachRowAndRetriesThroughItsAction)
{
    runWithOneVariantOutOfSpace();
    waitForMetadata();
    QListView* list = view().list();
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(rows);
    // With as many accessible children as model rows, child(n) can be taken as row n. The header
    // offers an action interface too, but with no action names in it.
    ASSERT_EQ(rows->childCount(), list->model()->rowCount());
    QAccessibleInterface* header = rows->child(0);
    ASSERT_TRUE(header && header->actionInterface());
    EXPECT_EQ(header->text(QAccessible::Name), u"Destination Out of Space"_qs);
    EXPECT_TRUE(header->actionInterface()->actionNames().isEmpty());
    QAccessibleInterface* issue = rows->child(issueRow().row());
    ASSERT_TRUE(issue && issue->actionInterface());
    EXPECT_EQ(issue->text(QAccessible::Name), issueRow().data(Qt::AccessibleTextRole).toString());
    const QString retry = QString::fromLatin1(ExportIssuesView::kRetryAction);
    EXPECT_EQ(issue->actionInterface()->actionNames(), QStringList{retry});
    EXPECT_EQ(issue->actionInterface()->localizedActionDescription(retry), QString::fromLatin1(ExportIssueRow::kRetryHelp));

    issue->actionInterface()->doAction(retry);
    EXPECT_TRUE(autoSync().currentRetryState().isEmpty());
    EXPECT_EQ(autoSync().state().reason, AutoSyncReason::userExportNow);
    ui.advance(0);
    waitForAutoExportToEnd();
}

TEST_F(ExportIssuesViewTest, RetryOfARowWhoseEntryChangedSinceDoesNothing)
{
    runWithOneVariantOutOfSpace();
    ExportIssue shown = onlyIssue();
    // The copy now says 2 attempts where the stored entry has 1. Retry compares what was shown
    // with what is stored, so an outdated row leaves the entry in place.
    shown.retry->attemptCount += 1;
    const AutoSyncRetryState before = autoSync().currentRetryState();
    ExportIssueRow::retry(shown, ui.environment());
    settle();
    EXPECT_EQ(autoSync().currentRetryState(), before);
}

TEST_F(ExportIssuesViewTest, ALoadingTimelineHistoryGivesTheNoticeAndDisablesEveryRetry)
{
    runWithOneVariantOutOfSpace();
    view();
    // Configuring the store again with the same destination puts it back into loading. No events
    // are processed before rebuild(), so the view surely sees that state.
    app().exportRecordStore().configure(app().exportDestinationManager().identity().stableId);
    ASSERT_EQ(app().exportRecordStore().state(), RecordStoreState::loading);
    view().rebuild();
    EXPECT_EQ(view().notice(), u"Timeline records are unavailable or unsaved. This list may be incomplete."_qs);
    EXPECT_FALSE(view().presentation().canRetry);
    // Lets the load finish before the fixture is torn down.
    run(app().exportRecordStore().waitUntilSettled());
}

TEST_F(ExportIssuesViewTest, ALibraryChangeDuringTheLoadKeepsItsNamesOffTheList)
{
    runWithOneVariantOutOfSpace();
    // Shown, and its load started but not yet done.
    m_view = std::make_unique<ExportIssuesView>(ui.environment());
    m_view->show();
    // The view is made by hand above because view() settles after showing a new one, which could
    // let this load finish too early.
    ASSERT_TRUE(view().metadataTask().isRunning());
    // Held so that the test can still see this load's fate after rebuild() has put another in its
    // place.
    const TaskHandle<void> first = view().metadataTask().handle();
    const qint64 revision = app().photoLibraryManager().libraryRevision();
    // Raises the library revision. The rebuild then makes a request for the newer revision and
    // cancels the first load, so no creation date shows until the second load ends.
    app().photoLibraryManager().invalidateCaches(std::nullopt, std::nullopt);
    view().rebuild();
    ASSERT_GT(view().presentation().request.libraryRevision, revision);
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(onlyIssue().creationDate);
    waitForMetadata();
    EXPECT_TRUE(onlyIssue().creationDate);
    EXPECT_EQ(view().presentation().request.libraryRevision, app().photoLibraryManager().libraryRevision());
}

} // namespace
} // namespace lv::test
