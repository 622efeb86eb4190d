/*
 * Checks the save panel for the diagnostic report from its opening to the file on disk: the
 * proposed name, a cancel, a replaced file and a refused write. The tests open the panel through
 * the fixture with a fixed version and date, then reject it or accept a path in the profile's
 * Reports folder. The outcome is read from that folder, from the fake file service and from the
 * message boxes under the window.
 */
#include "ui/shell/savediagnosticreport.h"

#include "platform/core/error.h"
#include "support/appfixture.h"
#include "support/fakefileioservice.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>

namespace lv::test {
namespace {

class SaveDiagnosticReportTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(reports()));
        window.show();
    }

    QString reports() const { return profile.filePath(u"Reports"_qs); }
    QString target() const { return reports() + u"/report.txt"_qs; }

    QFileDialog* openPanel()
    {
        AppCore& app = core();
        // The fixed version and date make the header and the file name predictable, and passing
        // the fake service lets a test refuse a step of the write.
        return saveDiagnosticReport(window,
                                    {app.exportRecordStore(), app.collectionExportRecordStore(),
                                     app.exportDestinationManager(), app.autoSyncPhotoChangeAdapter()},
                                    files, BundleInfo{u"1.0.0"_qs, u"7"_qs}, Date(800000000.75));
    }
    // Chooses the path as the user would, without the overwrite question.
    static void choose(QFileDialog* panel, const QString& path)
    {
        // The target may already exist, and the question would then wait for an answer that no
        // test gives.
        panel->setOption(QFileDialog::DontConfirmOverwrite);
        panel->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(panel)->accept();
        settle();
    }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, which fails the checks on its text.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Hidden files count too, so a temporary file left under a dotted name would show.
    QStringList leftInReports() const { return QDir(reports()).entryList(QDir::Files | QDir::Hidden); }

    QWidget window;
    FakeFileIOService files;
};

TEST_F(SaveDiagnosticReportTest, ProposesATimedNameInAWindowModalPanel)
{
    // 800000000.75 seconds after the start of 2001 UTC is 06:13:20.75 on 9 May 2026; the name
    // drops the fraction and has dashes for the colons.
    EXPECT_EQ(diagnosticReportFileName(Date(800000000.75)), u"lumvale-diagnostic-2026-05-09T06-13-20Z.txt"_qs);
    QFileDialog* panel = openPanel();
    EXPECT_EQ(panel->windowTitle(), u"Save Diagnostic Report"_qs);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(panel->selectedFiles().value(0).endsWith(u"/lumvale-diagnostic-2026-05-09T06-13-20Z.txt"_qs));
    bool hasMessage = false;
    for (const QLabel* label : panel->findChildren<QLabel*>())
        hasMessage |= label->text().startsWith(u"The report includes file names, album names and error messages."_qs);
    EXPECT_TRUE(hasMessage);
    panel->reject();
}

TEST_F(SaveDiagnosticReportTest, CancellingWritesNothing)
{
    openPanel()->reject();
    settle();
    EXPECT_TRUE(leftInReports().isEmpty());
    EXPECT_EQ(files.callCount(FakeFileIOService::Operation::replaceItem), 0);
}

TEST_F(SaveDiagnosticReportTest, TheReportMadeAtTheChoiceReplacesAnExistingFile)
{
    QFile existing(target());
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an older report");
    existing.close();

    choose(openPanel(), target());

    const QByteArray written = contents(target());
    // Unlike the file name, the text keeps the milliseconds: .75 is written as .750.
    EXPECT_TRUE(written.startsWith("Lumvale diagnostic report\nGenerated: 2026-05-09T06:13:20.750Z\n"
                                   "App version: 1.0.0 (7)\nDestination ID: <none>\n"));
    EXPECT_TRUE(written.endsWith("\n\n"));
    EXPECT_EQ(leftInReports(), QStringList{u"report.txt"_qs});
    EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());
}

TEST_F(SaveDiagnosticReportTest, ARefusedWriteAlertsAndLeavesNothing)
{
    files.setFailure(FakeFileIOService::Operation::replaceItem, Error::posix(EACCES, u"Permission denied"_qs));

    choose(openPanel(), target());

    EXPECT_TRUE(leftInReports().isEmpty());
    const QList<QMessageBox*> alerts = window.findChildren<QMessageBox*>();
    // The test has to stop here when there is no alert, since first() needs a list that is not
    // empty.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->icon(), QMessageBox::Warning);
    EXPECT_EQ(alerts.first()->text(), u"Could not save diagnostic report"_qs);
    EXPECT_EQ(alerts.first()->informativeText(), u"Permission denied"_qs);
    EXPECT_TRUE(alerts.first()->isVisible());
    alerts.first()->close();
}

} // namespace
} // namespace lv::test
