#include "ui/design/lvpalette.h"

namespace lv {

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
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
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
