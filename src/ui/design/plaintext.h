#pragma once

#include <QString>

namespace lv::PlainText {

// A tooltip that shows outside text as it stands: Qt reads a tooltip as markup when
// it looks like markup, so such text is escaped.
QString toolTip(const QString& text);
// A button or action title that shows outside text as it stands: "&" marks a mnemonic.
QString buttonText(const QString& text);

} // namespace lv::PlainText
