#pragma once

#include <QString>
#include <QStringView>

namespace lv {

// Turns any text into one path component every common volume accepts: never
// empty, "." or "..", no separators, reserved or control characters, no trailing
// dots or blanks, and at most 255 UTF-8 bytes.
QString sanitizedPathComponent(QStringView text);

// A sanitized component with a suffix such as "_2" appended, the component cut
// at a character boundary so that both together stay within 255 UTF-8 bytes.
QString suffixedPathComponent(QStringView component, QStringView suffix);

} // namespace lv
