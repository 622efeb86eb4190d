/*
 * Derives a text style's font from a base font by scaling its size and setting the weight; the
 * family and other attributes stay those of the base.
 */
#include "ui/design/typography.h"

#include <QApplication>

namespace lv {

namespace {

struct StyleSpec {
    qreal scale;
    QFont::Weight weight;
};

StyleSpec spec(Typography::Style style)
{
    switch (style) {
    case Typography::Style::largeTitle:
        return {2.0, QFont::Normal};
    case Typography::Style::title:
        return {1.6, QFont::Normal};
    case Typography::Style::title2:
        return {1.3, QFont::Normal};
    case Typography::Style::title3:
        return {1.15, QFont::Normal};
    case Typography::Style::headline:
        return {1.0, QFont::Bold};
    case Typography::Style::body:
        return {1.0, QFont::Normal};
    case Typography::Style::callout:
        return {0.95, QFont::Normal};
    case Typography::Style::subheadline:
        return {0.9, QFont::Normal};
    case Typography::Style::footnote:
        return {0.85, QFont::Normal};
    case Typography::Style::caption:
        return {0.8, QFont::Normal};
    }
    // Reached just for a value outside the enumerators, which gets the body look.
    return {1.0, QFont::Normal};
}

} // namespace

QFont Typography::font(Style style)
{
    return font(style, QApplication::font());
}

QFont Typography::font(Style style, const QFont& base)
{
    const StyleSpec s = spec(style);
    QFont font = base;
    // A font set in pixels reports a point size of -1, so the scaling uses whichever unit the base
    // has. A 10 pt base gives 16 pt for title; a 13 px base gives 10 px for caption (10.4
    // rounded). The floor of 1 is there because Qt rejects pixel sizes of zero or less.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * s.scale);
    else
        font.setPixelSize(std::max(1, qRound(base.pixelSize() * s.scale)));
    font.setWeight(s.weight);
    return font;
}

} // namespace lv
