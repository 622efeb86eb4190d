#pragma once

#include <QColor>
#include <QPalette>

class QPushButton;

namespace lv {

// The two looks a button takes for its role beside the style's plain one: the
// prominent look of a view's one main action, filled with the accent, and the
// destructive look of an action that throws something away, filled with red.
// Both keep white text readable on their fill in every palette.
class ButtonLooks {
public:
    static void makeProminent(QPushButton& button);
    static void makeDestructive(QPushButton& button);

    static QColor prominentFill(const QPalette& palette);
    static QColor destructiveFill();
    static QColor text() { return Qt::white; }

private:
    static void fill(QPushButton& button, const QColor& colour);
};

} // namespace lv
