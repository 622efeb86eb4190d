/*
 * Checks that a label elides its tail to fit its width while text() and the accessible name keep
 * the whole string.
 */
#include "ui/design/elidedlabel.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(ElidedLabelTest, CutsAtTheTailToItsWidthAndKeepsTheWholeTextSpoken)
{
    const QString name = u"Summer holidays on the coast with the whole family <b>2024</b>"_qs;
    ElidedLabel label(name);
    label.resize(label.sizeHint());
    EXPECT_EQ(label.elidedText(), name);
    label.resize(label.fontMetrics().horizontalAdvance(u"Summer holidays"_qs), label.height());
    EXPECT_TRUE(label.elidedText().endsWith(u'…'));
    // chopped(1) drops the ellipsis, a single UTF-16 unit, and what is left must be an unaltered
    // start of the name.
    EXPECT_TRUE(name.startsWith(label.elidedText().chopped(1)));
    EXPECT_EQ(label.text(), name);
    EXPECT_EQ(label.accessibleName(), name);
    EXPECT_LT(label.minimumSizeHint().width(), label.width());
}

} // namespace
} // namespace lv
