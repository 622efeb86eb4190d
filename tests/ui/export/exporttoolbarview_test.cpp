/*
 * Tests the export toolbar together with the progress strip while real exports run. Tests choose
 * months, press the toolbar's buttons and check the files written, the button states and the
 * summary. Closing the writer holds a run at its gate, so that its middle can be looked at;
 * opening it lets the run go on. A press during an automatic run first brings up a question, and
 * the last tests follow what each answer does.
 */
#include "ui/export/exporttoolbarview.h"

#include "exportviewsfixture.h"
#include "model/runs/exportprogressstate.h"
#include "records/exportrecordstore.h"
#include "ui/export/autosyncstatuspill.h"
#include "ui/export/exportprogressbar.h"
#include "ui/export/exportsuccesscheckmark.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace lv::test {
namespace {

const LibrarySelection kMarch = LibrarySelection::timelineMonth(2024, 3);
const LibrarySelection kApril = LibrarySelection::timelineMonth(2024, 4);

// The toolbar and the progress strip in one shown window, on the timeline.
class ExportToolbarViewTest : public ExportViewsTest {
protected:
    void SetUp() override
    {
        // The base comes first because both widgets are built from its environment. The layout
        // hands them to the window, which then owns them, so the two pointers are not deleted
        // here.
        ExportViewsTest::SetUp();
        toolbar = new ExportToolbarView(environment);
        strip = new ExportProgressBar(environment);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(toolbar);
        layout->addWidget(strip);
        toolbar->setHistoryState(RecordStoreState::ready);
        window.resize(1000, 200);
        window.show();
        window.activateWindow();
        // Ctrl+E is a shortcut, and Qt delivers those only to the active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }
    void select(const QSet<LibrarySelection>& selection, const LibrarySelection& focused)
    {
        toolbar->setSection(LibrarySection::timeline);
        toolbar->setSelection(selection, focused);
    }
    // Matches any path that contains the month and a slash, so "2024/01" finds the files in that
    // folder.
    QStringList filesIn(const QString& month) const { return exportedFiles().filter(month + u'/'); }
    // Gives null after a failed check, so callers assert the result before they use it.
    static QMessageBox* confirmation(ExportToolbarView& view)
    {
        QMessageBox* box = view.supersedeConfirmation();
        EXPECT_TRUE(box);
        return box;
    }
    // A member of the derived class, so it and its widgets are destroyed before the members of the
    // base that they depend on.
    QWidget window;
    ExportToolbarView* toolbar = nullptr;
    ExportProgressBar* strip = nullptr;
};

TEST_F(ExportToolbarViewTest, CtrlEWithOneMonthExportsAllWhileTheStripCountsThenDismissesTheSummary)
{
    // A single selected month does not narrow the export: the button says "Export All", and
    // January and April are written as well as March.
    select({kMarch}, kMarch);
    QPushButton* primary = toolbar->primaryButton();
    EXPECT_EQ(primary->objectName(), u"manual-export-primary"_qs);
    EXPECT_EQ(primary->text(), u"Export All"_qs);
    ASSERT_TRUE(primary->isEnabled()) << qPrintable(primary->toolTip());
    writer->close();
    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
    waitForGate();

    ASSERT_TRUE(detail::spinUntil([&] { return !strip->currentFileName().isEmpty(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    EXPECT_TRUE(std::holds_alternative<ExportProgressPresentation::Active>(strip->content()));
    // The gate holds back the first write, so the count must still start with 0, over a total of
    // at least 1.
    EXPECT_TRUE(QRegularExpression(u"^0/[1-9]\\d* assets$"_qs).match(strip->countText()).hasMatch())
        << qPrintable(strip->countText());
    EXPECT_EQ(strip->activityAccessibleText(), u"Currently exporting "_qs + strip->currentFileName());
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_TRUE(toolbar->pauseButton()->isVisible());
    EXPECT_TRUE(toolbar->cancelButton()->isVisible());

    writer->open();
    ui.waitUntilIdle();
    EXPECT_FALSE(filesIn(u"2024/01"_qs).isEmpty());
    EXPECT_FALSE(filesIn(u"2024/03"_qs).isEmpty());
    EXPECT_FALSE(filesIn(u"2024/04"_qs).isEmpty());
    ASSERT_TRUE(detail::spinUntil([&] { return strip->summaryText() == u"Export complete"_qs; }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    ASSERT_TRUE(strip->checkmark());
    EXPECT_TRUE(strip->checkmark()->isVisible());
    EXPECT_TRUE(primary->isEnabled());
    EXPECT_FALSE(toolbar->cancelButton()->isVisible());
    // The summary is still there after 4 seconds and goes with the fifth.
    ui.advance(4);
    EXPECT_TRUE(std::holds_alternative<ExportProgressPresentation::Summary>(strip->content()));
    ui.advance(1);
    ASSERT_TRUE(detail::spinUntil([&] { return std::holds_alternative<ExportProgressPresentation::Hidden>(strip->content()); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
}

TEST_F(ExportToolbarViewTest, TwoSelectedMonthsExportExactlyThoseMonths)
{
    select({kMarch, kApril}, kApril);
    EXPECT_EQ(toolbar->primaryButton()->text(), u"Export 2 Items"_qs);
    toolbar->primaryButton()->click();
    ui.waitUntilIdle();
    // January is in the library but not selected, so its empty folder shows that the export kept
    // to the two months.
    EXPECT_TRUE(filesIn(u"2024/01"_qs).isEmpty()) << qPrintable(exportedFiles().join(u' '));
    EXPECT_FALSE(filesIn(u"2024/03"_qs).isEmpty());
    EXPECT_FALSE(filesIn(u"2024/04"_qs).isEmpty());
}

TEST_F(ExportToolbarViewTest, PauseGivesResumeAndCancelTurnsAutoExportOffAndKeepsTheWrittenFiles)
{
    autoSync().setEnabled(true);
    select({}, kMarch);
    writer->close();
    toolbar->primaryButton()->click();
    waitForGate();
    EXPECT_EQ(toolbar->pauseButton()->text(), u"Pause"_qs);
    EXPECT_EQ(toolbar->cancelButton()->toolTip(), u"Cancel and clear queue. Also turns Auto Export off."_qs);

    toolbar->pauseButton()->click();
    ASSERT_TRUE(detail::spinUntil([&] { return exports().isPaused(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    EXPECT_EQ(toolbar->pauseButton()->text(), u"Resume"_qs);
    EXPECT_EQ(toolbar->pauseButton()->toolTip(), u"Resume export"_qs);
    // A pause does not break off the file in hand. The gate has to open so that this file can
    // finish and the run can stop, with the rest still queued.
    writer->open();
    ASSERT_TRUE(detail::spinUntil([&] { return !exports().isRunning(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    settle();
    ASSERT_GE(exports().queueCount(), 1);
    // Taken once the run has stopped, so an equal list after the cancel means that nothing was
    // removed or added.
    const QStringList written = exportedFiles();
    ASSERT_FALSE(written.isEmpty());

    toolbar->cancelButton()->click();
    ui.waitUntilIdle();
    EXPECT_FALSE(autoSync().isEnabled());
    // The fallback is true, so false can only come from a stored value.
    EXPECT_FALSE(ui.defaults->boolValue(QString::fromLatin1(AutoSyncManager::kEnabledKey), true));
    EXPECT_EQ(exports().queueCount(), 0);
    EXPECT_EQ(exportedFiles(), written);
    EXPECT_FALSE(toolbar->cancelButton()->isVisible());
    EXPECT_EQ(toolbar->cancelButton()->toolTip(), u"Cancel and clear queue"_qs);
}

TEST_F(ExportToolbarViewTest, DuringAnAutomaticRunThePressAsksAndOnlyConfirmingSupersedesIt)
{
    select({}, kMarch);
    writer->close();
    startAutomaticRun();
    waitForGate();
    ASSERT_TRUE(toolbar->primaryButton()->isEnabled());

    toolbar->primaryButton()->click();
    QMessageBox* box = confirmation(*toolbar);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"Auto Export is running"_qs);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(exports().isAutoSyncRunActive());
    // Cancel must leave the automatic run as it was, still active and held at the gate.
    pressButton(*box, u"Cancel"_qs);
    EXPECT_TRUE(exports().isAutoSyncRunActive());
    EXPECT_FALSE(automaticRun.isFinished());

    toolbar->primaryButton()->click();
    box = confirmation(*toolbar);
    ASSERT_TRUE(box);
    pressButton(*box, u"Run Export All Now"_qs);
    // Opened only after the answer, so the automatic run cannot end by itself first and has to
    // finish as superseded.
    writer->open();
    const ExportRunSummary superseded = run(automaticRun.value());
    EXPECT_EQ(superseded.result, ExportRunResult::superseded);
    ui.waitUntilIdle();
    for (const QString& month : {u"2024/01"_qs, u"2024/03"_qs, u"2024/04"_qs})
        EXPECT_FALSE(filesIn(month).isEmpty()) << qPrintable(month);
    ASSERT_TRUE(exports().progressState().manualSummary());
    EXPECT_EQ(exports().progressState().manualSummary()->title(), u"Export complete"_qs);
}

TEST_F(ExportToolbarViewTest, ConfirmingAfterTheAutomaticRunEndedLeavesAManualExportStartedMeanwhile)
{
    // A second toolbar can start a manual export while the first one's question is still open.
    ExportToolbarView other(environment);
    other.setHistoryState(RecordStoreState::ready);
    other.show();
    select({}, kMarch);
    writer->close();
    startAutomaticRun();
    waitForGate();
    toolbar->primaryButton()->click();
    QMessageBox* box = confirmation(*toolbar);
    ASSERT_TRUE(box);

    // The automatic run ends while the question is open.
    exports().cancelAutomaticRun();
    writer->open();
    EXPECT_EQ(run(automaticRun.value()).result, ExportRunResult::cancelled);
    ui.waitUntilIdle();
    // Closed again so that the manual export is still under way when the old question is answered.
    writer->close();
    other.primaryButton()->click();
    waitForGate();
    ASSERT_FALSE(exports().isAutoSyncRunActive());
    // The answer comes too late for the automatic run it was about. It must not cancel the manual
    // export in its place, which therefore still ends as complete with all three months written.
    pressButton(*box, u"Run Export All Now"_qs);
    writer->open();
    ui.waitUntilIdle();
    ASSERT_TRUE(exports().progressState().manualSummary());
    EXPECT_EQ(exports().progressState().manualSummary()->title(), u"Export complete"_qs);
    for (const QString& month : {u"2024/01"_qs, u"2024/03"_qs, u"2024/04"_qs})
        EXPECT_FALSE(filesIn(month).isEmpty()) << qPrintable(month);
}

TEST_F(ExportToolbarViewTest, TheDestinationButtonNamesTheFolderWithAGreenDriveAndSettingsOpensTheWindow)
{
    EXPECT_EQ(toolbar->destinationButton()->text(), u"Backups"_qs);
    EXPECT_EQ(toolbar->destinationSymbol(), u"externaldrive.fill"_qs);
    EXPECT_EQ(toolbar->destinationButton()->toolTip(), destination().helpText());
    EXPECT_EQ(toolbar->settingsButton()->toolTip(), u"Settings (Ctrl+,)"_qs);
    toolbar->settingsButton()->click();
    EXPECT_EQ(ui.settingsOpened, 1);
    // The plain settings button stores no tab, unlike the strip's button for viewing issues, which
    // writes one before it opens the window.
    EXPECT_FALSE(ui.defaults->contains(u"Settings.selectedTab"_qs));
    EXPECT_EQ(toolbar->pill()->text(), u"Auto Export off"_qs);
}

} // namespace
} // namespace lv::test
