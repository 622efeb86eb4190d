/*
 * Checks that text stays readable on the colours derived from a palette. The first test pins down
 * the contrast measure with known values, and the other two use that measure on three sample
 * palettes, asking for a ratio of at least 4.5 each time. A failure inside a loop names its
 * palette through SCOPED_TRACE.
 */
#include "ui/design/buttonlooks.h"

#include "ui/design/lvpalette.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace lv {
namespace {

QPalette palette(QColor window, QColor base, QColor text, QColor highlight)
{
    QPalette made;
    made.setColor(QPalette::Window, window);
    made.setColor(QPalette::Base, base);
    made.setColor(QPalette::WindowText, text);
    made.setColor(QPalette::Text, text);
    made.setColor(QPalette::Highlight, highlight);
    return made;
}

// By the WCAG formula, white on these highlights reaches only about 3.7, 4.0 and 1.6, so in every
// row the accent has to be darkened before it can carry white text.
const struct {
    const char* name;
    QPalette palette;
} kPalettes[] = {
    {"light", palette(QColor(0xEF, 0xEF, 0xEF), Qt::white, Qt::black, QColor(0x30, 0x8C, 0xC6))},
    {"dark", palette(QColor(0x35, 0x35, 0x35), QColor(0x2A, 0x2A, 0x2A), Qt::white, QColor(0x2A, 0x82, 0xDA))},
    {"light accent", palette(Qt::white, Qt::white, Qt::black, QColor(0x9F, 0xD0, 0xFF))},
};

TEST(LvPaletteTest, ContrastComposesTranslucentTextOverItsBackground)
{
    EXPECT_NEAR(LvPalette::contrast(Qt::black, Qt::white), 21, 0.01);
    EXPECT_NEAR(LvPalette::contrast(Qt::white, Qt::white), 1, 0.01);
    // Fully transparent text composes to the background itself, which gives the ratio of two equal
    // colours, 1.
    EXPECT_NEAR(LvPalette::contrast(QColor(0, 0, 0, 0), Qt::white), 1, 0.01);
    // Black at 30 % on white is the #B2B2B2 that cannot be read.
    EXPECT_NEAR(LvPalette::contrast(LvPalette::withOpacity(Qt::black, 0.3), Qt::white), 2.1, 0.1);
}

TEST(LvPaletteTest, SecondaryTextReadsOnWindowsAndListsInEveryPalette)
{
    for (const auto& each : kPalettes) {
        SCOPED_TRACE(each.name);
        const QColor secondary = LvPalette::secondary(each.palette);
        EXPECT_GE(LvPalette::contrast(secondary, each.palette.color(QPalette::Window)), 4.5);
        EXPECT_GE(LvPalette::contrast(secondary, each.palette.color(QPalette::Base)), 4.5);
    }
}

TEST(ButtonLooksTest, WhiteTextReadsOnTheProminentAndDestructiveFillsInEveryPalette)
{
    for (const auto& each : kPalettes) {
        SCOPED_TRACE(each.name);
        EXPECT_GE(LvPalette::contrast(ButtonLooks::text(), ButtonLooks::prominentFill(each.palette)), 4.5);
        QPushButton button(QStringLiteral("Start Export"));
        button.setPalette(each.palette);
        ButtonLooks::makeProminent(button);
        // The style sheet must hold the very fill measured above, alpha included, or the ratio
        // would say nothing about the button.
        EXPECT_TRUE(button.styleSheet().contains(ButtonLooks::prominentFill(each.palette).name(QColor::HexArgb)));
    }
    EXPECT_GE(LvPalette::contrast(ButtonLooks::text(), ButtonLooks::destructiveFill()), 4.5);
    // The fills stay what they are: the accent and red, only darker where white needs it.
    EXPECT_EQ(ButtonLooks::prominentFill(kPalettes[0].palette).hue(), QColor(0x30, 0x8C, 0xC6).hue());
    // Comparing hues alone leaves room for a darker shade but not for another colour.
    EXPECT_EQ(ButtonLooks::destructiveFill().hue(), LvPalette::red().hue());
}

} // namespace
} // namespace lv
