/*
 * Creates labels that show their text literally, so markup characters in it are not interpreted as
 * rich text.
 */
#include "ui/settings/settingslabels.h"

#include "ui/design/lvpalette.h"

#include <QLabel>

namespace lv {

QLabel* styledLabel(const QString& text, Typography::Style style, QWidget* parent, bool secondary)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Typography::font(style));
    if (secondary) {
        // Works on a copy of the label's palette, so only the text colour changes.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, LvPalette::secondary(palette));
        label->setPalette(palette);
    }
    return label;
}

} // namespace lv
