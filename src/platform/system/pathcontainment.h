#pragma once

#include <QString>

namespace lv {

// Whether `path` is `folder` or lies below it, compared by whole components.
bool isPathInside(const QString& path, const QString& folder);

} // namespace lv
