#pragma once

#include <QString>

namespace lv {

enum class PathKind { missing, folder, regularFile, other };

// What the path names, its last link followed; a path that cannot be examined counts as missing.
PathKind pathKind(const QString& path);

} // namespace lv
