/*
 * Covers the sheet shown on a first run or after an update, from the stored last-seen version to
 * the words on the screen. The fixture's state() prepares that version and builds a WhatsNewState
 * running as 1.2 with a given catalog, from which the view picks a welcome, an update sentence or
 * release notes. Dismissing the sheet writes the version back, which stops it from being due
 * again. Links go to a recording opener, so the tests can compare what was opened.
 */
#include "ui/settings/whatsnewview.h"

#include "app/applinks.h"
#include "app/whatsnewstate.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "support/recordingurlopener.h"
#include "ui/design/symbolview.h"
#include "ui/settings/whatsnewpresenter.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

// The summary is made from the version, so a test can tell by "Summary of" whether a note was
// drawn.
ReleaseNote note(const QString& version, QList<ReleaseNote::Bullet> bullets = {},
                 std::optional<QString> learnMore = std::nullopt)
{
    return {version, u"Summary of "_qs + version, std::move(bullets), std::move(learnMore)};
}

// Collects the labels at any depth, in the order findChildren returns them; the check of the
// headings relies on that order.
QStringList texts(const QWidget* body)
{
    QStringList result;
    for (const QLabel* label : body->findChildren<QLabel*>())
        result << label->text();
    return result;
}

class WhatsNewViewTest : public ::testing::Test {
protected:
    // Without a last-seen version the key is left as it is, which in a new fixture means absent
    // and so a first run. A given version is stored before the state is built.
    std::unique_ptr<WhatsNewState> state(std::optional<QString> lastSeen, QList<ReleaseNote> catalog = {})
    {
        if (lastSeen)
            defaults.setValue(QString::fromLatin1(WhatsNewState::kLastSeenVersionKey), *lastSeen);
        return std::make_unique<WhatsNewState>(defaults, u"1.2"_qs, std::move(catalog));
    }

    InMemoryUserDefaults defaults;
    RecordingUrlOpener opener;
};

TEST_F(WhatsNewViewTest, AFirstRunWelcomesWhateverTheCatalogHolds)
{
    const auto shown = state(std::nullopt, {note(u"1.2"_qs)});
    const WhatsNewView view(*shown, opener);
    EXPECT_TRUE(view.isFirstRun());
    EXPECT_EQ(view.title()->text(), u"Welcome to Lumvale"_qs);
    EXPECT_EQ(view.subtitle()->text(), u"Version 1.2"_qs);
    EXPECT_EQ(view.symbol()->symbol(), u"sparkles"_qs);
    const QStringList body = texts(view.body());
    EXPECT_TRUE(body.contains(u"**Browse two ways**"_qs));
    EXPECT_TRUE(body.contains(u"**Your files are safe**"_qs));
    // The catalog does hold a note for 1.2, so this shows that the welcome takes its place.
    EXPECT_FALSE(body.join(u'\n').contains(u"Summary of"_qs));
}

TEST_F(WhatsNewViewTest, AnEmptyLastSeenVersionIsAnUpgradeWithTheUpdateSentence)
{
    const auto shown = state(u""_qs, {note(u"1.2"_qs)});
    const WhatsNewView view(*shown, opener);
    EXPECT_FALSE(view.isFirstRun());
    EXPECT_EQ(view.title()->text(), u"What's New in Lumvale"_qs);
    EXPECT_EQ(view.symbol()->symbol(), u"arrow.up.circle.fill"_qs);
    EXPECT_TRUE(texts(view.body()).contains(
        u"Lumvale has been updated to version 1.2. Your existing backup folder and exported files are untouched."_qs));
}

TEST_F(WhatsNewViewTest, NotesShowInOrderWithHeadingsAndDividersOnlyWhenThereAreSeveral)
{
    // A single note needs no heading and no divider; two notes get a heading each and one divider
    // between them. The catalog lists 1.2 first while the headings run from 1.1 to 1.2, so the
    // order is the view's own.
    const struct {
        const char* name;
        QList<ReleaseNote> catalog;
        QStringList headings;
        int dividers;
    } cases[] = {
        {"one note", {note(u"1.2"_qs, {{u"Faster"_qs, u"Exports **twice** as fast."_qs}})}, {}, 0},
        {"two notes", {note(u"1.2"_qs), note(u"1.1"_qs, {}, u"More at the site."_qs)}, {u"In 1.1"_qs, u"In 1.2"_qs}, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto shown = state(u"1.0"_qs, row.catalog);
        const WhatsNewView view(*shown, opener);
        QStringList headings;
        for (const QString& text : texts(view.body())) {
            // Headings are told apart by their first word alone, so no other label on the sheet
            // may begin with it.
            if (text.startsWith(u"In "_qs))
                headings << text;
        }
        EXPECT_EQ(headings, row.headings);
        // QLabel derives from QFrame, so the search for frames finds the labels too; subtracting
        // them leaves the dividers. Both counts take direct children only, to stay comparable.
        EXPECT_EQ(view.body()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly).size()
                      - view.body()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).size(),
                  row.dividers);
    }
}

TEST_F(WhatsNewViewTest, InlineMarkdownRendersBoldAndLinksOpenThroughTheOpener)
{
    const auto shown = state(u"1.0"_qs, {note(u"1.2"_qs, {{u"Faster"_qs, u"Exports **twice** as fast."_qs}})});
    const WhatsNewView bullets(*shown, opener);
    bool bold = false;
    for (const QLabel* label : bullets.body()->findChildren<QLabel*>())
        bold |= label->textFormat() == Qt::MarkdownText && label->text() == u"Exports **twice** as fast."_qs;
    EXPECT_TRUE(bold);

    const auto updated = state(u"1.2"_qs);
    const WhatsNewView links(*updated, opener);
    for (QLabel* label : links.body()->findChildren<QLabel*>()) {
        if (label->text().startsWith(u"See the "_qs)) {
            // Sends the signal by hand, which avoids having to hit a link inside rendered text. If
            // the label were missing, nothing would be opened and the comparison below would fail.
            emit label->linkActivated(AppLinks::shared().changelog()->url.toString());
            emit label->linkActivated(AppLinks::shared().help()->url.toString());
        }
    }
    EXPECT_EQ(opener.opened, (QList<QUrl>{AppLinks::shared().changelog()->url, AppLinks::shared().help()->url}));
}

TEST_F(WhatsNewViewTest, ReturnPressesGotItWhichMarksTheVersionSeen)
{
    const auto shown = state(u"1.0"_qs);
    WhatsNewView view(*shown, opener);
    view.show();
    EXPECT_TRUE(view.gotItButton()->isDefault());
    // The key goes to the dialog and not to the button, so it works through the button being the
    // default.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_FALSE(shown->shouldShow());
    EXPECT_EQ(defaults.value(QString::fromLatin1(WhatsNewState::kLastSeenVersionKey)), QVariant(u"1.2"_qs));
}

TEST_F(WhatsNewViewTest, ThePresenterShowsTheDueSheetAndAnyDismissalMarksItSeen)
{
    QWidget window;
    window.show();
    const auto screenshot = state(std::nullopt);
    // With the last argument true nothing is shown and nothing is marked as seen, so the same
    // state is still due for the next call.
    EXPECT_EQ(presentWhatsNewIfDue(window, *screenshot, opener, true), nullptr);
    EXPECT_TRUE(screenshot->shouldShow());

    WhatsNewView* sheet = presentWhatsNewIfDue(window, *screenshot, opener, false);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    // Escape rejects the dialog where Return accepts it, yet the version has to be marked in both
    // cases.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(screenshot->shouldShow());
    EXPECT_EQ(presentWhatsNewIfDue(window, *screenshot, opener, false), nullptr);
}

} // namespace
} // namespace lv::test
