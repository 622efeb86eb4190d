/*
 * Takes the sheet that rebuilds a destination's records through its phases: idle, reconciling,
 * then succeeded or failed. Most tests prepare a folder and a core, open the sheet, click as a
 * user would, and compare the phase and the number of completion callbacks. The callback is
 * expected after a full success and not after a refusal, a cancel or a partial result. Saved
 * histories must be written before the core starts, because it loads them then. The last fixture
 * runs the whole way from the settings page's banner to the removal of the legacy records.
 */
#include "ui/settings/destinationrecordrecoveryview.h"

#include "app/appcore.h"
#include "app/applifecyclecoordinator.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "export/exportmanagerfakes.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "support/asynctest.h"
#include "support/historywriter.h"
#include "support/uitestenvironment.h"
#include "ui/settings/autoexportrecoveryprompt.h"
#include "ui/settings/autoexportsettingsview.h"
#include "ui/settings/migrationconflictbanner.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Mode = DestinationRecordRecoveryView::Mode;
using Kind = DestinationRecordRecoveryView::Phase::Kind;

class DestinationRecordRecoveryViewTest : public ::testing::Test {
protected:
    // The sheet's callbacks capture this fixture, so the sheet is destroyed while the environment
    // and the counters still exist.
    void TearDown() override { m_sheet.reset(); }
    AppCore& app() { return ui.core(); }
    // The March and April library exported into the destination.
    void exported()
    {
        ui.addMarchAndApril();
        ui.startWithDestination();
        app().exportManager().startExportAll();
        ui.waitUntilIdle();
    }
    // A further call replaces the sheet, so a reference from an earlier call is dead afterwards.
    // An empty function tells the sheet that there is no action for using the destination as it
    // is.
    DestinationRecordRecoveryView& sheet(Mode mode = Mode::orphanedProgress, bool offersUseAsIs = true)
    {
        m_sheet = std::make_unique<DestinationRecordRecoveryView>(
            mode, ui.environment(), [this] { ++rebuildsCompleted; },
            offersUseAsIs ? std::function<void()>([this] { ++usedAsIs; }) : std::function<void()>());
        m_sheet->open();
        settle();
        return *m_sheet;
    }
    // A mount anywhere on the machine has the folder checked again, and the button waits for that check.
    static void clickRebuild(DestinationRecordRecoveryView& shown)
    {
        // A failed ASSERT leaves just this helper and not the test that called it, so the checks
        // after the call still run and report.
        ASSERT_TRUE(detail::spinUntil([&] { return shown.rebuildButton()->isEnabled(); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        QTest::mouseClick(shown.rebuildButton(), Qt::LeftButton);
    }
    void rebuildAndWait(DestinationRecordRecoveryView& shown)
    {
        clickRebuild(shown);
        // The click moves the phase to reconciling, or straight to failed on a refused start,
        // before it returns. Otherwise this wait would end at once on the idle phase.
        ASSERT_TRUE(detail::spinUntil([&] { return shown.phase().kind != Kind::reconciling; },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
    }

    UiTestEnvironment ui;
    std::unique_ptr<DestinationRecordRecoveryView> m_sheet;
    int rebuildsCompleted = 0;
    int usedAsIs = 0;
};

TEST_F(DestinationRecordRecoveryViewTest, WithoutAUsableFolderTheRebuildIsUnavailable)
{
    // Nothing was started or selected, so there is no destination to rebuild from. The sheet still
    // opens, explains why, and can be cancelled.
    DestinationRecordRecoveryView& shown = sheet(Mode::migrationConflict, false);
    EXPECT_FALSE(shown.rebuildButton()->isEnabled());
    EXPECT_TRUE(shown.unavailableLabel()->isVisibleTo(&shown));
    EXPECT_EQ(shown.unavailableLabel()->text(),
              u"Import isn't available right now — the destination drive may not be connected."_qs);
    EXPECT_FALSE(shown.useAsIsButton()->isVisibleTo(&shown));
    EXPECT_TRUE(shown.cancelButton()->isVisibleTo(&shown));
}

TEST_F(DestinationRecordRecoveryViewTest, AnExportInProgressHoldsTheRebuildBackUntilItEnds)
{
    ui.addMarchAndApril();
    ui.startWithDestination();
    DestinationRecordRecoveryView& shown = sheet();
    // The same open sheet has to follow the export: usable before, held back as soon as
    // startExportAll returns, usable again once the work is done.
    EXPECT_TRUE(shown.rebuildButton()->isEnabled());
    app().exportManager().startExportAll();
    EXPECT_FALSE(shown.rebuildButton()->isEnabled());
    EXPECT_TRUE(shown.unavailableLabel()->isVisibleTo(&shown));
    ui.waitUntilIdle();
    EXPECT_TRUE(shown.rebuildButton()->isEnabled());
}

TEST_F(DestinationRecordRecoveryViewTest, ARefusedStartFailsAtOnceAndTryAgainReturns)
{
    ui.startWithDestination();
    DestinationRecordRecoveryView& shown = sheet();
    // A timeline history no longer configured: the coordinator refuses to start.
    app().exportRecordStore().configure(std::nullopt);
    clickRebuild(shown);
    // No wait is needed, as the refusal is known when the click returns. The phase is compared as
    // a whole, so the three counts must be zero and the message must be the one for a start that
    // failed.
    EXPECT_EQ(shown.phase(),
              (DestinationRecordRecoveryView::Phase{Kind::failed, 0, 0, 0,
                                                    QString::fromUtf8(DestinationRecordRecoveryView::kCouldNotStart)}));
    QTest::mouseClick(shown.tryAgainButton(), Qt::LeftButton);
    // Try again leads back to idle and doesn't start a rebuild by itself. The user clicks for
    // that, perhaps after changing something.
    EXPECT_EQ(shown.phase().kind, Kind::idle);
    EXPECT_EQ(rebuildsCompleted, 0);
}

TEST_F(DestinationRecordRecoveryViewTest, ARebuildWithAReportSucceedsWithItsLines)
{
    exported();
    QString gone;
    // Any exported April file will do; the loop keeps the last one it meets. The assertion after
    // it stops the test if the export put nothing there, since no record could then be stale.
    for (const auto& [path, bytes] : ui.destinationFiles()) {
        if (path.startsWith(u"2024/04/"_qs))
            gone = path;
    }
    ASSERT_FALSE(gone.isEmpty());
    // One exported file is gone since.
    ASSERT_TRUE(QFile::remove(ui.destinationRoot() + u'/' + gone));
    DestinationRecordRecoveryView& shown = sheet();
    rebuildAndWait(shown);
    ASSERT_EQ(shown.phase().kind, Kind::succeeded) << shown.phase().message.toStdString();
    EXPECT_EQ(rebuildsCompleted, 1);
    // How many files match depends on the test library, so the number isn't fixed here but reused
    // in the expected line below. The pruned count is exact: one file was removed, so one record
    // has lost its file.
    EXPECT_GT(shown.phase().matched, 0);
    EXPECT_EQ(shown.phase().prunedRecords, 1);
    const QStringList lines = shown.resultLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], u"• "_qs + QString::number(shown.phase().matched) + u" files matched to photo library assets"_qs);
    EXPECT_EQ(lines[1], u"• 1 stale records pruned"_qs);
    EXPECT_TRUE(shown.doneButton()->isVisibleTo(&shown));
    QTest::mouseClick(shown.doneButton(), Qt::LeftButton);
    EXPECT_FALSE(shown.isVisible());
}

TEST_F(DestinationRecordRecoveryViewTest, AnImportThatEndsWithoutAReportFailsAndResolvesNothing)
{
    FakeImportCoordinator* coordinator = nullptr;
    // Set before the start, because the core asks the factory for its coordinator while it is
    // being built. The raw pointer is kept to steer the fake after its ownership has passed to the
    // core.
    ui.composition().importCoordinatorFactory = [&](ImportCoordinating::Host&, ExportQueueCoordinator&) {
        auto made = std::make_unique<FakeImportCoordinator>();
        coordinator = made.get();
        return made;
    };
    ui.startWithDestination();
    ASSERT_TRUE(coordinator);
    // From here on a start publishes the import before it returns, as the real one does.
    coordinator->starts.clear();
    coordinator->onStart = [coordinator] { coordinator->isImporting.set(true); };
    DestinationRecordRecoveryView& shown = sheet(Mode::migrationConflict);
    clickRebuild(shown);
    EXPECT_EQ(coordinator->starts, QStringList{u"start 0 0"_qs});
    // The fake stays in the importing state until the test ends it, so the sheet can't have moved
    // on yet.
    ASSERT_EQ(shown.phase().kind, Kind::reconciling);

    // Ends the import without any report. The sheet can't tell from this that the records were
    // rebuilt, so it has to fail, stay open and leave the completion callback uncalled. It must
    // not answer with a cancel either, since the import has already ended.
    coordinator->isImporting.set(false);
    settle();
    EXPECT_EQ(shown.phase(), (DestinationRecordRecoveryView::Phase{
                                 Kind::failed, 0, 0, 0, QString::fromUtf8(DestinationRecordRecoveryView::kDidNotComplete)}));
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(rebuildsCompleted, 0);
    EXPECT_EQ(coordinator->cancels, 0);
}

TEST_F(DestinationRecordRecoveryViewTest, CancelWhileReconcilingClosesWithoutCompleting)
{
    // The exported files give the import something to scan.
    exported();
    DestinationRecordRecoveryView& shown = sheet();
    clickRebuild(shown);
    ASSERT_EQ(shown.phase().kind, Kind::reconciling);
    // Read straight after the click, before the event loop runs again, so the import is still in
    // its first stage.
    EXPECT_EQ(DestinationRecordRecoveryView::stageText(app().exportManager().importStage()),
              u"Scanning destination folder…"_qs);
    QTest::mouseClick(shown.cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(shown.isVisible());
    EXPECT_EQ(rebuildsCompleted, 0);
}

TEST_F(DestinationRecordRecoveryViewTest, EscapeAndTheCloseButtonWhileReconcilingCancelTheImportAndTheSheetGoesWithItsEnd)
{
    // One export serves both rounds, since a cancelled import leaves the library and its files
    // usable for the next one.
    exported();
    const struct {
        const char* way;
        std::function<void(QDialog&)> close;
    } cases[] = {
        {"Escape", [](QDialog& shown) { QTest::keyClick(&shown, Qt::Key_Escape); }},
        {"close button", [](QDialog& shown) { shown.close(); }},
    };
    for (const auto& c : cases) {
        // As the settings page presents it: deleted once finished.
        QPointer<DestinationRecordRecoveryView> shown = new DestinationRecordRecoveryView(
            Mode::orphanedProgress, ui.environment(), [this] { ++rebuildsCompleted; });
        QObject::connect(shown, &QDialog::finished, shown, &QObject::deleteLater);
        shown->open();
        settle();
        QTest::mouseClick(shown->rebuildButton(), Qt::LeftButton);
        ASSERT_EQ(shown->phase().kind, Kind::reconciling) << c.way;
        ASSERT_TRUE(app().exportManager().isImporting()) << c.way;

        // Counts from here until the sheet is gone. The close request and the end of the import
        // could both finish the dialog, and the user of the signal must hear it once.
        QSignalSpy finished(shown, &QDialog::finished);
        c.close(*shown);
        // Never gone while the import runs: the close cancels it, and the sheet follows its end.
        EXPECT_TRUE(shown->isVisible() || !app().exportManager().isImporting()) << c.way;
        ASSERT_TRUE(detail::spinUntil([&] { return !app().exportManager().isImporting(); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)))
            << c.way;
        settle();
        // Runs the deleteLater connected above. The QPointer turns null by itself when the sheet
        // is destroyed, which is what the test then looks for.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(finished.count(), 1) << c.way;
        EXPECT_FALSE(shown) << c.way;
        // A cancelled import leaves no result that a later sheet could take for its own.
        EXPECT_FALSE(app().exportManager().importResult()) << c.way;
        EXPECT_EQ(rebuildsCompleted, 0) << c.way;
    }
}

TEST_F(DestinationRecordRecoveryViewTest, ARebuildWithoutTheAlbumHistoryFailsAndResolvesNothing)
{
    // The album history of the destination cannot be read from the start.
    ASSERT_TRUE(run(app().exportDestinationManager().selectFolder(ui.destinationRoot())));
    // The id names the folder that holds this destination's records, so the destination is
    // selected first to learn it. The damaged file must be there before ui.start(), which loads
    // the histories.
    const QString id = *app().exportDestinationManager().identity().stableId;
    ASSERT_TRUE(QDir().mkpath(ui.stateRoot() + u"/ExportRecords/"_qs + id));
    QFile broken(ui.stateRoot() + u"/ExportRecords/"_qs + id + u"/collection-records.json"_qs);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // An object cut off in the middle of a key, so it doesn't parse as JSON.
    broken.write("{\"broken");
    broken.close();
    // And the folder holds an album folder whose history would be rebuilt.
    ASSERT_TRUE(QDir().mkpath(ui.destinationRoot() + u"/Collections/Albums/Trip"_qs));
    QFile album(ui.destinationRoot() + u"/Collections/Albums/Trip/IMG_0001.JPG"_qs);
    ASSERT_TRUE(album.open(QIODevice::WriteOnly));
    album.write("not a photo of the library");
    album.close();
    ui.start();
    // Both states matter. The album history has failed, which is the case under test, while the
    // timeline history is ready, because without it the rebuild would be refused before it began.
    ASSERT_EQ(app().collectionExportRecordStore().state(), RecordStoreState::failed);
    ASSERT_EQ(app().exportRecordStore().state(), RecordStoreState::ready);

    DestinationRecordRecoveryView& shown = sheet();
    rebuildAndWait(shown);
    EXPECT_EQ(shown.phase(), (DestinationRecordRecoveryView::Phase{
                                 Kind::failed, 0, 0, 0,
                                 QString::fromUtf8(DestinationRecordRecoveryView::kAlbumsNotRebuilt)}));
    EXPECT_EQ(rebuildsCompleted, 0);
    // The import itself did finish with a result. The failure comes from its flag that collections
    // were skipped: a rebuild of the timeline alone doesn't count as complete, so the conflict or
    // the orphaned progress stays unresolved.
    ASSERT_TRUE(app().exportManager().importResult());
    EXPECT_TRUE(app().exportManager().importResult()->collectionsSkipped);
}

TEST_F(DestinationRecordRecoveryViewTest, UseThisDestinationCallsItsActionAndCloses)
{
    ui.startWithDestination();
    DestinationRecordRecoveryView& shown = sheet();
    QTest::mouseClick(shown.useAsIsButton(), Qt::LeftButton);
    // The action runs once and the sheet closes without any rebuild.
    EXPECT_EQ(usedAsIs, 1);
    EXPECT_FALSE(shown.isVisible());
}

TEST_F(DestinationRecordRecoveryViewTest, BothSheetsOpenAt480By400AndTheButtonsOfTheirPhaseFit)
{
    ui.startWithDestination();
    for (const Mode mode : {Mode::orphanedProgress, Mode::migrationConflict}) {
        DestinationRecordRecoveryView& shown = sheet(mode);
        // Wider only by what the idle buttons need at this font; the other phases' buttons take no room.
        int row = 2 * 24;
        // The row starts with a margin of 24 on both sides, and each visible button adds its width
        // and a gap of 6; the last gap is taken off below. Widths of 80, 150 and 120 give 48 + 86
        // + 156 + 126 - 6 = 410, so 480 stands. Widths of 120, 200 and 160 give 540, and the sheet
        // must open that wide.
        for (QPushButton* button : {shown.cancelButton(), shown.useAsIsButton(), shown.rebuildButton()}) {
            if (button->isVisibleTo(&shown))
                row += button->sizeHint().width() + 6;
        }
        EXPECT_EQ(shown.size(), QSize(std::max(480, row - 6), 400)) << int(mode);
        for (QPushButton* button : {shown.cancelButton(), shown.useAsIsButton(), shown.rebuildButton()}) {
            if (button->isVisibleTo(&shown)) {
                // geometry() is relative to the button's parent, so the comparison takes the sheet
                // itself to be that parent.
                EXPECT_TRUE(shown.rect().contains(button->geometry())) << button->text().toStdString();
            }
        }
    }
}

TEST(DestinationRecordRecoveryStageTest, StageTexts)
{
    using Stage = ImportCoordinating::Stage;
    // With no stage published the text falls back to "Reconciling…". Matching is the one stage
    // with numbers: 12 and 340 read as 12 found of 340 files.
    const struct {
        std::optional<Stage> stage;
        QString expected;
    } cases[] = {
        {std::nullopt, u"Reconciling…"_qs},
        {Stage{Stage::Kind::scanningBackupFolder}, u"Scanning destination folder…"_qs},
        {Stage{Stage::Kind::readingPhotosLibrary}, u"Reading photo library…"_qs},
        {Stage{Stage::Kind::matchingAssets, 12, 340}, u"Matching assets… 12 found of 340 files"_qs},
        {Stage{Stage::Kind::rebuildingLocalState}, u"Rebuilding local state…"_qs},
        {Stage{Stage::Kind::reconcilingDiskState}, u"Pruning records for missing files…"_qs},
        {Stage{Stage::Kind::done}, u"Finishing up…"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DestinationRecordRecoveryView::stageText(c.stage), c.expected);
}

// A destination with records under its current id and under its legacy id.
class MigrationConflictRecoveryTest : public ::testing::Test {
protected:
    // Gives one id a timeline history with one asset. Called for both ids, it creates the conflict
    // the test needs.
    void writeHistory(const QString& id, const QString& assetId)
    {
        writeTimelineHistory(ui.stateRoot(), id, assetId);
    }

    UiTestEnvironment ui;
};

TEST_F(MigrationConflictRecoveryTest, ARebuildWithAFullReportRemovesTheLegacyRecordsAndTheBanner)
{
    // Selecting the folder makes both ids known before the core starts, so their histories can be
    // written in time for the start to find them.
    ASSERT_TRUE(run(ui.core().exportDestinationManager().selectFolder(ui.destinationRoot())));
    const QString newId = *ui.core().exportDestinationManager().identity().stableId;
    const QString legacyId = *ui.core().exportDestinationManager().legacyDestinationId();
    writeHistory(legacyId, u"LEGACY"_qs);
    writeHistory(newId, u"CURRENT"_qs);
    // The legacy id also gets an auto sync folder, so the test can show that the cleanup reaches
    // beyond the export records.
    ASSERT_TRUE(QDir().mkpath(ui.stateRoot() + u"/AutoSync/destinations/"_qs + legacyId));
    ui.start();
    // The start must have noticed the two histories by itself; no conflict is set by hand here.
    ASSERT_TRUE(ui.core().lifecycleCoordinator().migrationConflict());

    AutoExportSettingsView view(ui.environment());
    view.show();
    settle();
    ASSERT_EQ(view.recoveryPrompt()->banner(), AutoExportRecoveryPrompt::Banner::migrationConflict);
    QTest::mouseClick(view.recoveryPrompt()->migrationConflictBanner()->button(), Qt::LeftButton);
    // The sheet belongs to the page, so the test just borrows the pointer. It stays open after
    // success until the user leaves it, which is why its phase and lines can still be read below.
    DestinationRecordRecoveryView* shown = view.recoverySheet();
    ASSERT_TRUE(shown);
    QTest::mouseClick(shown->rebuildButton(), Qt::LeftButton);
    ASSERT_TRUE(detail::spinUntil([&] { return shown->phase().kind != Kind::reconciling; },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    settle();
    ASSERT_EQ(shown->phase().kind, Kind::succeeded) << shown->phase().message.toStdString();
    EXPECT_TRUE(shown->resultLines().contains(u"Legacy state directory has been removed."_qs));
    // Both folders of the legacy id must be gone while the records of the current id remain.
    // Deleting under the wrong id would lose the history that was just rebuilt.
    EXPECT_FALSE(QDir(ui.stateRoot() + u"/ExportRecords/"_qs + legacyId).exists());
    EXPECT_FALSE(QDir(ui.stateRoot() + u"/AutoSync/destinations/"_qs + legacyId).exists());
    EXPECT_TRUE(QDir(ui.stateRoot() + u"/ExportRecords/"_qs + newId).exists());
    // The banner goes without the sheet being closed: the finished rebuild clears the conflict,
    // and the page follows.
    EXPECT_EQ(view.recoveryPrompt()->banner(), AutoExportRecoveryPrompt::Banner::none);
    // Work that the resolved conflict may have set off is let finish before the page and then the
    // core are destroyed.
    ui.waitUntilIdle();
}

} // namespace
} // namespace lv::test
