/*
 * Colours push buttons through a style sheet built from one fill colour. Both looks darken their
 * base colour against the white text first, then fill() derives the hover, pressed, focus and
 * disabled colours.
 */
#include "ui/design/buttonlooks.h"

#include "ui/design/lvpalette.h"

#include <QPushButton>

namespace lv {

namespace {

constexpr qreal kReadable = 4.5;

} // namespace

void ButtonLooks::makeProminent(QPushButton& button)
{
    fill(button, prominentFill(button.palette()));
}

void ButtonLooks::makeDestructive(QPushButton& button)
{
    fill(button, destructiveFill());
}

QColor ButtonLooks::prominentFill(const QPalette& palette)
{
    return LvPalette::darkenedFor(LvPalette::accent(palette), text(), kReadable);
}

QColor ButtonLooks::destructiveFill()
{
    return LvPalette::darkenedFor(LvPalette::red(), text(), kReadable);
}

// A style sheet rather than the palette: the style lightens a button's colour for its gradient.
void ButtonLooks::fill(QPushButton& button, const QColor& colour)
{
    const QPalette& palette = button.palette();
    const QColor disabledText = LvPalette::secondary(palette);
    const QColor disabledFill = LvPalette::withOpacity(LvPalette::primary(palette), 0.08);
    // HexArgb keeps the alpha, which the translucent disabled fill needs; the default name()
    // format would drop it.
    const auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
    // Of rules that match equally, the later one wins, so pressed must follow hover: a pressed
    // button is normally hovered too. The colours are fixed into the sheet, so it does not follow
    // later palette changes.
    button.setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                       " padding: 4px 14px; min-height: 18px; }"
                       "QPushButton:hover { background-color: %4; }"
                       "QPushButton:pressed { background-color: %3; }"
                       "QPushButton:focus { border: 2px solid %5; }"
                       "QPushButton:disabled { background-color: %6; color: %7; border-color: %6; }")
            .arg(css(colour), css(text()), css(colour.darker(125)), css(colour.darker(110)),
                 css(LvPalette::primary(palette)), css(disabledFill), css(disabledText)));
}

} // namespace lv
