#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lv {

// True when one argument is exactly `text` (case-sensitive).
bool arguments(const QStringList& arguments, const QString& text);

// The number after the last "=" of the first argument that begins with `prefix`.
// Only a finite value from 1 to 16384 counts: it becomes a window dimension.
std::optional<double> numericArgument(const QString& prefix, const QStringList& arguments);

} // namespace lv
