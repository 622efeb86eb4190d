/*
 * Drives the about page through its widgets: labels are read, link signals are emitted by hand,
 * and the acknowledgements sheet is opened and closed with clicks and keys. Licence files live in
 * the fixture's temporary folder, and the opener keeps the urls it was asked to open, so the link
 * test can compare them as a list. The sheet goes away through a deferred delete, so the tests
 * that open it close it with closeSheet before they expect it gone or open it again.
 */
#include "ui/settings/aboutview.h"

#include "app/applinks.h"
#include "support/recordingurlopener.h"
#include "ui/settings/acknowledgementsview.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

class AboutViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // A second call truncates and rewrites the same path, so a view that already holds the path
    // finds the new bytes. The file closes on return, which flushes them before the caller reads.
    QString licenceFile(const QByteArray& bytes) const
    {
        const QString path = folder.filePath(u"LICENSE.txt"_qs);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    static void closeSheet(AboutView& view, bool escape)
    {
        AcknowledgementsView* sheet = view.acknowledgements();
        if (escape)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            sheet->doneButton()->click();
        // Checked before the flush below, which can free the sheet this pointer names. The flush
        // is explicit because processEvents() leaves deferred deletes alone.
        EXPECT_FALSE(sheet->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir folder;
    RecordingUrlOpener opener;
};

TEST_F(AboutViewTest, ShowsTheVersionOrADashAndTheLicence)
{
    const AboutView versioned(BundleInfo{u"1.0.0"_qs, u"7"_qs}, &opener, QString());
    EXPECT_EQ(versioned.version()->text(), u"Version 1.0.0"_qs);
    EXPECT_EQ(versioned.licence()->text(), u"Licence: GPL-3.0-or-later"_qs);
    // An empty BundleInfo puts a dash in place of the number. The plain text format keeps markup
    // in a version string from being rendered.
    const AboutView unversioned(BundleInfo{}, &opener, QString());
    EXPECT_EQ(unversioned.version()->text(), u"Version –"_qs);
    EXPECT_EQ(unversioned.version()->textFormat(), Qt::PlainText);
}

TEST_F(AboutViewTest, TheLinksThatGoSomewhereOpenTheirPagesInOrder)
{
    const AboutView view(BundleInfo{}, &opener, QString());
    const QList<AppLink> links = AppLinks::shared().aboutLinks();
    ASSERT_FALSE(links.isEmpty());
    ASSERT_EQ(view.links().size(), links.size());
    QList<QUrl> expected;
    for (qsizetype index = 0; index < view.links().size(); ++index) {
        const AppLink& link = links.at(index);
        EXPECT_TRUE(view.links()[index]->text().startsWith(u'[' + link.title + u']'));
        emit view.links()[index]->linkActivated(link.url.toString());
        expected << link.url;
    }
    EXPECT_EQ(opener.opened, expected);
}

TEST_F(AboutViewTest, TheAcknowledgementsShowTheLicenceSelectablyAndCloseWithDoneOrEscape)
{
    const QString path = licenceFile("Lumvale licence — Ünïcode kept\n");
    AboutView view(BundleInfo{}, &opener, path);
    view.show();
    // The second round also shows that the sheet opens afresh after the first one was deleted.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Done");
        view.acknowledgementsButton()->click();
        AcknowledgementsView* sheet = view.acknowledgements();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->text()->toPlainText(), u"Lumvale licence — Ünïcode kept\n"_qs);
        EXPECT_TRUE(sheet->text()->isReadOnly());
        EXPECT_TRUE(sheet->text()->textInteractionFlags() & Qt::TextSelectableByMouse);
        closeSheet(view, escape);
        EXPECT_EQ(view.acknowledgements(), nullptr);
    }
}

TEST_F(AboutViewTest, AMissingOrUndecodableLicenceGivesTheMissingTextSentence)
{
    const QString missing = folder.filePath(u"nothing.txt"_qs);
    // The byte 0xFC is ü in Latin-1 but can't occur in UTF-8, so the whole text is refused. The
    // loop's third path is a folder, which exists but can't be read as a file.
    const QString latin1 = licenceFile("Lizenz f\xfcr alle\n");
    for (const QString& path : {missing, latin1, folder.path()}) {
        SCOPED_TRACE(path.toStdString());
        const AcknowledgementsView sheet(path);
        EXPECT_EQ(sheet.text()->toPlainText(), u"The license text is missing from this copy of the app."_qs);
        EXPECT_EQ(AcknowledgementsView::readLicence(path), std::nullopt);
    }
}

TEST_F(AboutViewTest, TheLicenceIsReadAgainEachTimeTheSheetOpens)
{
    const QString path = licenceFile("first");
    AboutView view(BundleInfo{}, &opener, path);
    view.show();
    view.acknowledgementsButton()->click();
    EXPECT_EQ(view.acknowledgements()->text()->toPlainText(), u"first"_qs);
    closeSheet(view, false);
    licenceFile("second");
    view.acknowledgementsButton()->click();
    EXPECT_EQ(view.acknowledgements()->text()->toPlainText(), u"second"_qs);
}

} // namespace
} // namespace lv::test
