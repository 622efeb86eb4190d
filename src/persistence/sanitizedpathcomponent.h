#pragma once

#include <QString>
#include <QStringView>

namespace lv {

// Turns any text into one path component every common volume accepts: never
// empty, "." or "..", no separators, reserved or control characters, no trailing
// dots or blanks, and at most 255 UTF-8 bytes.
QString sanitizedPathComponent(QStringView text);

} // namespace lv
