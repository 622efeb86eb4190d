#pragma once

#include "ui/design/typography.h"

#include <QString>

class QLabel;
class QWidget;

namespace lv {

// A wrapping plain-text label in a text style, in the secondary colour when asked.
QLabel* styledLabel(const QString& text, Typography::Style style, QWidget* parent, bool secondary = false);

} // namespace lv
