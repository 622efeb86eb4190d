/*
 * Runs the import sheet over real services: a small library is exported, then the history or the
 * exported files are removed, and an import is started and followed through the sheet's state,
 * texts and buttons. Imports are started on the application's coordinator rather than by the
 * sheet, which picks up the changes. A sheet takes the environment of the core that exists when it
 * is opened, so a relaunch has to come before openSheet(). Tests with a missing backup share a
 * fixture that brings the sheet into that state before the test body runs.
 */
#include "ui/export/importview.h"

#include "destination/exportdestinationmanager.h"
#include "exportuifixture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace lv::test {
namespace {

class ImportViewTest : public ExportUiTest {
protected:
    // Exported into the destination, one asset per June day.
    QStringList exportedLibrary(int count)
    {
        // The count is used as the day of the month, so it must not exceed June's 30 days.
        QStringList ids;
        for (int day = 1; day <= count; ++day)
            ids << addAsset(day);
        startWithDestination();
        app().exportManager().startExportAll();
        waitUntilIdle();
        return ids;
    }
    QString addAsset(int day)
    {
        LibraryBuilder::AssetSpec spec;
        // Noon UTC falls on the same calendar day in time zones less than twelve hours away, which
        // keeps the day of the asset stable.
        spec.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 6, day), QTime(12, 0), Qt::UTC));
        // Pads the day to four digits, so day 3 becomes "IMG_0003".
        spec.stem = u"IMG_%1"_qs.arg(day, 4, 10, QChar(u'0'));
        return library.add(spec);
    }
    // The application starts again with its timeline history gone.
    void relaunchWithoutRecords()
    {
        // The application is closed before its folder is deleted, so that a running store cannot
        // write the records back.
        closeApp();
        ASSERT_TRUE(QDir(stateRoot() + u"/ExportRecords"_qs).removeRecursively());
        // The folder is not selected again: the destination chosen earlier is restored at start,
        // and its histories load from what is left.
        app().start();
        waitForHistories();
        // waitForHistories() accepts a failed store as well, so the ready state is checked on its
        // own.
        ASSERT_EQ(app().exportRecordStore().state(), RecordStoreState::ready);
    }
    ImportView& openSheet(std::function<void()> chooseAnother = {})
    {
        // Replaces and destroys an earlier sheet, so a reference returned by a previous call must
        // not be used afterwards.
        m_sheet = std::make_unique<ImportView>(environment(), std::move(chooseAnother));
        m_sheet->open();
        settle();
        return *m_sheet;
    }
    void startImport() { app().exportManager().importCoordinator().startImport(false, false); }

    std::unique_ptr<ImportView> m_sheet;
};

TEST_F(ImportViewTest, AnImportOverAnEarlierExportCompletesAndExportRemainingWritesOnlyWhatIsMissing)
{
    exportedLibrary(3);
    const QStringList exported = destinationFiles();
    ASSERT_EQ(exported.size(), 3);
    // Added after the export, so it is the one asset without a file: the import should scan and
    // match 3 files, and the later export should write 1.
    addAsset(20);
    relaunchWithoutRecords();
    ImportView& sheet = openSheet();
    // This core has run no import yet, so there is neither a result nor a failure to show.
    EXPECT_EQ(sheet.state(), ImportPresentation::State::stopped);
    EXPECT_EQ(sheet.title(), u"Import Stopped"_qs);

    QStringList stages;
    // Stages pass while the test waits, so their texts are collected as the signal arrives. Using
    // the sheet as context ends the connection with it.
    QObject::connect(&app().exportManager(), &ExportManager::importStageChanged, &sheet,
                     [&] { stages.append(sheet.message()); });
    startImport();
    EXPECT_EQ(sheet.state(), ImportPresentation::State::importing);
    EXPECT_EQ(sheet.title(), u"Importing Existing Backup"_qs);
    EXPECT_TRUE(sheet.cancelButton()->isVisibleTo(&sheet));
    waitUntilImportEnds();
    EXPECT_TRUE(stages.contains(u"Reading photo library…"_qs)) << stages.join(u'|').toStdString();
    EXPECT_TRUE(stages.contains(u"Rebuilding local state…"_qs)) << stages.join(u'|').toStdString();

    ASSERT_EQ(sheet.state(), ImportPresentation::State::complete);
    EXPECT_EQ(sheet.title(), u"Import Complete"_qs);
    // Only the first two rows are certain to be there; further ones depend on the report.
    ASSERT_GE(sheet.rows().size(), 2);
    EXPECT_EQ(sheet.rows()[0], (ImportPresentation::Row{u"Timeline files scanned"_qs, u"3"_qs, u"doc.on.doc"_qs, {}}));
    EXPECT_EQ(sheet.rows()[1].value, u"3"_qs);
    EXPECT_TRUE(sheet.exportRemainingButton()->isEnabled());
    EXPECT_FALSE(sheet.retryButton()->isVisibleTo(&sheet));

    QTest::mouseClick(sheet.exportRemainingButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    settle();
    // The click does not start the export at once. It waits on the manual clock, and the advance
    // below takes it past that delay.
    EXPECT_FALSE(app().exportManager().hasExportWork());
    advance(0.3);
    waitUntilIdle();
    const QStringList after = destinationFiles();
    // Three files from the first export plus the one for June 20; a repeated export of matched
    // assets would raise the number.
    EXPECT_EQ(after.size(), 4) << after.join(u' ').toStdString();
    for (const QString& file : exported)
        EXPECT_TRUE(after.contains(file)) << file.toStdString();
}

TEST_F(ImportViewTest, CancelDuringTheScanEndsTheImportWithNothingRecorded)
{
    exportedLibrary(2);
    relaunchWithoutRecords();
    ImportView& sheet = openSheet();
    startImport();
    // Nothing has been settled since the import started, so it is still in its first stage when
    // the button is clicked.
    ASSERT_EQ(sheet.message(), u"Scanning backup folder…"_qs);

    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(app().exportManager().isImporting());
    // The import is reported as ended right after the click. Work already queued is still given
    // the chance to finish, so that a late result or record would show up in the checks below.
    waitUntilImportEnds();
    settleServices();
    EXPECT_EQ(app().exportManager().importResult(), std::nullopt);
    EXPECT_TRUE(app().exportRecordStore().storedRecords().isEmpty());
}

class PreviousBackupMissingTest : public ImportViewTest {
protected:
    // The history names files the destination no longer holds.
    void SetUp() override
    {
        ImportViewTest::SetUp();
        // Has to be stored before exportedLibrary() composes the core and selects the folder,
        // since the destination takes its id from there.
        if (storedStableId)
            defaults->setValue(u"ExportDestinationStableId"_qs, *storedStableId);
        exportedLibrary(2);
        // Removes the exported files only. The application's own dotted folders are not listed and
        // stay, so the history still names two files that are gone.
        for (const QString& file : destinationFiles())
            ASSERT_TRUE(QFile::remove(destinationRoot() + u'/' + file));
        openSheet([this] { ++chooseAnotherRequests; });
        // As a check of the chosen folder against the history starts it.
        app().exportManager().importCoordinator().startImport(true, false);
        waitUntilImportEnds();
        // An assertion that fails here also keeps the test body from running, as GoogleTest skips
        // it after a fatal failure in SetUp().
        ASSERT_EQ(m_sheet->state(), ImportPresentation::State::previousBackupMissing);
    }

    int chooseAnotherRequests = 0;
    // The id the destination was known by before, when not its own.
    std::optional<QString> storedStableId;
};

// The destination was recorded under an id from before: starting over gives it its own.
class PreviousBackupUnderAnEarlierIdTest : public PreviousBackupMissingTest {
protected:
    // Set in the constructor because SetUp() reads it, and GoogleTest constructs the fixture
    // first.
    PreviousBackupUnderAnEarlierIdTest() { storedStableId = u"EARLIER-ID"_qs; }
};

TEST_F(PreviousBackupMissingTest, TheSheetCannotBeDismissedInteractively)
{
    ImportView& sheet = *m_sheet;
    EXPECT_EQ(sheet.title(), u"This Folder Doesn’t Contain Your Previous Backup"_qs);
    EXPECT_TRUE(sheet.message().contains(u"“Backups”, so your history"_qs)) << sheet.message().toStdString();
    // Escape and close() are both refused in this state. Return triggers the choice of another
    // folder, which calls the callback once and leaves the sheet open.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());
    sheet.close();
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(chooseAnotherRequests, 1);
    EXPECT_TRUE(sheet.isVisible());
}

TEST_F(PreviousBackupUnderAnEarlierIdTest, UseAsNewFolderWithANewIdentityDismisses)
{
    ImportView& sheet = *m_sheet;
    // Confirms the starting point; without it, the later check for a different id could pass even
    // if the earlier id had never been taken up.
    ASSERT_EQ(app().exportDestinationManager().identity().stableId, u"EARLIER-ID"_qs);
    QTest::mouseClick(sheet.useAsNewFolderButton(), Qt::LeftButton);
    ASSERT_TRUE(detail::spinUntil([&] { return !sheet.isVisible(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    EXPECT_NE(app().exportDestinationManager().identity().stableId, u"EARLIER-ID"_qs);
    EXPECT_FALSE(app().exportManager().previousBackupMissing());
    EXPECT_EQ(sheet.newFolderError(), std::nullopt);
}

TEST_F(PreviousBackupMissingTest, UseAsNewFolderWithTheSameIdentityImportsAgainAndTheSheetFollows)
{
    ImportView& sheet = *m_sheet;
    QTest::mouseClick(sheet.useAsNewFolderButton(), Qt::LeftButton);
    // Waits for the state to change before waiting for the end, because waitUntilImportEnds()
    // would return at once if the new import had not begun.
    ASSERT_TRUE(detail::spinUntil([&] { return sheet.state() != ImportPresentation::State::previousBackupMissing; },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    waitUntilImportEnds();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.state(), ImportPresentation::State::complete);
    EXPECT_EQ(sheet.newFolderError(), std::nullopt);
    ASSERT_FALSE(sheet.rows().isEmpty());
    // Both deleted files are pruned from the history. Records and variants number 2 each, so the
    // row shows a single "2".
    EXPECT_EQ(sheet.rows().last().label + u'=' + sheet.rows().last().value, u"Records pruned (file missing)=2"_qs);
}

TEST_F(PreviousBackupMissingTest, UseAsNewFolderThatCannotApplyTheFolderKeepsTheSheetWithTheMessage)
{
    ImportView& sheet = *m_sheet;
    // With the folder itself gone it cannot be applied again, so the click ends in an error
    // instead of a new import.
    ASSERT_TRUE(QDir(destinationRoot()).removeRecursively());
    QTest::mouseClick(sheet.useAsNewFolderButton(), Qt::LeftButton);
    ASSERT_TRUE(detail::spinUntil([&] { return sheet.newFolderError().has_value(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.newFolderError(),
              u"Lumvale couldn’t save access to this folder. Choose it again, or choose another folder."_qs);
    // The failed attempt leaves the state as it was, so the choices for a missing backup stay on
    // the sheet.
    EXPECT_EQ(sheet.state(), ImportPresentation::State::previousBackupMissing);
}

TEST_F(ImportViewTest, TheStoppedSheetClosesOnEscapeAndCannotRetryWithoutAHistory)
{
    // No destination was chosen and the services were not started, so the timeline history is not
    // ready: retrying is disabled, while the hint keeps to the drive text.
    ImportView& sheet = openSheet();
    EXPECT_EQ(sheet.hint(), u"Check that your backup drive is connected. Close this sheet to reselect the export "
                            u"folder if access needs renewing, then try again."_qs);
    EXPECT_FALSE(sheet.retryButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
}

} // namespace
} // namespace lv::test
