/*
 * Checks that markup and ampersands in outside text reach tooltips and buttons as literal
 * characters.
 */
#include "ui/design/plaintext.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(PlainTextTest, OutsideTextShowsAsItStandsInTooltipsAndButtons)
{
    EXPECT_EQ(PlainText::toolTip(QStringLiteral("Destination: /media/Backups")), u"Destination: /media/Backups"_qs);
    const QString markup = QStringLiteral("<b>Holiday</b> & more");
    const QString tip = PlainText::toolTip(markup);
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), markup);

    // Qt takes a single & in a button's text as a mnemonic marker, so it is doubled to show one.
    EXPECT_EQ(PlainText::buttonText(QStringLiteral("Tom & Jerry")), u"Tom && Jerry"_qs);
    EXPECT_EQ(PlainText::buttonText(QStringLiteral("Backups")), u"Backups"_qs);
}

} // namespace
} // namespace lv
