#pragma once

#include "ui/design/typography.h"

#include <QList>

class QLabel;
class QLayout;
class QWidget;

namespace lv {

// What a content pane shows, from the top: its title, what it notes under the
// title, a header row (an optional symbol, the summary stretched, the export button)
// and the content filling the rest. `overlay`, when given, is centred over it all.
struct ContentPaneParts {
    QLabel* title = nullptr;
    QList<QWidget*> underTitle;
    QWidget* symbol = nullptr;
    QWidget* summary = nullptr;
    QWidget* button = nullptr;
    QList<QWidget*> content;
    QLayout* overlay = nullptr;
};

// The column every content pane shares, set as `pane`'s layout.
void layOutContentPane(QWidget& pane, const ContentPaneParts& parts);

// A pane's title: plain text, semibold, in `style`.
QLabel* contentPaneTitle(QWidget* parent, Typography::Style style = Typography::Style::title2);

} // namespace lv
