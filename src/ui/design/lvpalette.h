#pragma once

#include <QColor>
#include <QPalette>

namespace lv {

// The colours views draw with, from the widget's palette: the secondary to quaternary
// label colours are the window text at falling alpha, the accent is the highlight.
class LvPalette {
public:
    static QColor primary(const QPalette& palette);
    static QColor secondary(const QPalette& palette);
    static QColor tertiary(const QPalette& palette);
    static QColor quaternary(const QPalette& palette);
    static QColor accent(const QPalette& palette);
    // `colour` at `opacity` times its own alpha.
    static QColor withOpacity(QColor colour, qreal opacity);
    // The contrast ratio of `foreground`, drawn over the opaque `background`, to that background:
    // 1 for equal colours, 21 for black on white. Text that must be read wants 4.5.
    static qreal contrast(const QColor& foreground, const QColor& background);
    // `fill`, darkened as little as it takes for `text` on it to reach `ratio`.
    static QColor darkenedFor(QColor fill, const QColor& text, qreal ratio);

    // Status colours, the same in every palette.
    static QColor green();
    static QColor orange();
    static QColor red();
    static QColor blue();
    static QColor yellow();
};

} // namespace lv
