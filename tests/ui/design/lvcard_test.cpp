/*
 * Builds cards with and without a title and reads back the header, its symbol and the content's
 * position. The cards are resized and shown before geometry is read, because the layout places its
 * widgets at that point.
 */
#include "ui/design/lvcard.h"

#include "platform/system/accessibilitysettings.h"
#include "support/fakedesktopaccessibility.h"
#include "ui/design/symbolview.h"

#include <QAccessible>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lv {
namespace {

class LVCardTest : public ::testing::Test {
protected:
    // Declared before the settings, which are constructed from it and destroyed first.
    test::FakeDesktopAccessibility desktop;
    AccessibilitySettings settings{desktop};
};

TEST_F(LVCardTest, WithoutATitleTheContentStartsAtThePadding)
{
    LVCard card(settings);
    auto* content = new QLabel(u"Body"_qs);
    card.addContent(content);
    card.resize(300, 200);
    card.show();
    EXPECT_EQ(card.header(), nullptr);
    EXPECT_EQ(card.contentLayout()->count(), 1);
    EXPECT_EQ(content->geometry().top(), LVCard::kPadding);
    EXPECT_EQ(content->geometry().left(), LVCard::kPadding);
}

TEST_F(LVCardTest, ATitleIsAPlainTextHeaderWithItsSymbolWhenGiven)
{
    LVCard plain(settings, u"<b>Trip</b>"_qs);
    ASSERT_NE(plain.header(), nullptr);
    // Plain text keeps the tags in the title as characters, both on screen and in the name given
    // to assistive tools.
    EXPECT_EQ(plain.header()->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain.header()->text(), u"<b>Trip</b>"_qs);
    EXPECT_TRUE(plain.header()->font().bold());
    EXPECT_EQ(plain.headerSymbol(), nullptr);
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(plain.header());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), u"<b>Trip</b>"_qs);

    LVCard withSymbol(settings, u"Destination"_qs, u"externaldrive.fill"_qs);
    ASSERT_NE(withSymbol.headerSymbol(), nullptr);
    EXPECT_EQ(withSymbol.headerSymbol()->symbol(), u"externaldrive.fill"_qs);
    auto* content = new QLabel(u"Body"_qs);
    withSymbol.addContent(content);
    withSymbol.resize(300, 200);
    withSymbol.show();
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below the header before the spacing is counted.
    EXPECT_GE(content->geometry().top(), withSymbol.header()->geometry().bottom() + 1 + LVCard::kSpacing);
}

} // namespace
} // namespace lv
