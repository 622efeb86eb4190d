/*
 * Derives label colours from the palette's window text by scaling alpha, and measures and adjusts
 * contrast between colours. Contrast is computed on what is seen: a translucent foreground is
 * first blended over its background, then both are compared by relative luminance.
 */
#include "ui/design/lvpalette.h"

#include <cmath>

namespace lv {

namespace {

// Undoes the sRGB transfer curve, because luminance is a weighted sum of linear light; near black
// the curve is a straight line.
qreal channelLuminance(qreal channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor& colour)
{
    return 0.2126 * channelLuminance(colour.redF()) + 0.7152 * channelLuminance(colour.greenF())
        + 0.0722 * channelLuminance(colour.blueF());
}

QColor over(const QColor& foreground, const QColor& background)
{
    const qreal alpha = foreground.alphaF();
    // Black at alpha 0.55 over white gives 0 * 0.55 + 1 * 0.45 = 0.45 per channel.
    const auto mix = [alpha](qreal top, qreal bottom) { return top * alpha + bottom * (1 - alpha); };
    return QColor::fromRgbF(float(mix(foreground.redF(), background.redF())),
                            float(mix(foreground.greenF(), background.greenF())),
                            float(mix(foreground.blueF(), background.blueF())));
}

} // namespace

QColor LvPalette::primary(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

QColor LvPalette::secondary(const QPalette& palette)
{
    return withOpacity(primary(palette), 0.55);
}

QColor LvPalette::tertiary(const QPalette& palette)
{
    return withOpacity(primary(palette), 0.3);
}

QColor LvPalette::quaternary(const QPalette& palette)
{
    return withOpacity(primary(palette), 0.12);
}

QColor LvPalette::accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

QColor LvPalette::withOpacity(QColor colour, qreal opacity)
{
    // Multiplying keeps a translucent palette colour translucent: alpha 0.5 at opacity 0.3 becomes
    // 0.15.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

qreal LvPalette::contrast(const QColor& foreground, const QColor& background)
{
    const qreal top = luminance(over(foreground, background));
    const qreal bottom = luminance(background);
    // The lighter one goes on top, so the order of the arguments does not push the ratio below 1.
    // White and black give 1.05 / 0.05 = 21.
    return (std::max(top, bottom) + 0.05) / (std::min(top, bottom) + 0.05);
}

QColor LvPalette::darkenedFor(QColor fill, const QColor& text, qreal ratio)
{
    // Each step divides the fill's brightness by 1.04. The 40 steps bound the loop and leave about
    // a fifth of the brightness, so the ratio can still be unmet on return. Darkening raises
    // contrast only where the text is lighter than the fill.
    for (int step = 0; step < 40 && contrast(text, fill) < ratio; ++step)
        fill = fill.darker(104);
    return fill;
}

QColor LvPalette::green()
{
    return QColor(0x34, 0xA8, 0x53);
}

QColor LvPalette::blue()
{
    return QColor(0x2F, 0x7C, 0xE8);
}

QColor LvPalette::yellow()
{
    return QColor(0xE6, 0xB8, 0x00);
}

QColor LvPalette::orange()
{
    return QColor(0xF2, 0x8C, 0x1B);
}

QColor LvPalette::red()
{
    return QColor(0xE0, 0x3E, 0x36);
}

} // namespace lv
