#pragma once

#include <QString>

#include <functional>

namespace lv {

// Removes a file, link or folder with everything inside it. The walk holds a
// descriptor of each folder and removes its entries relative to it, so a
// folder swapped for a link meanwhile is never followed. `afterListing` runs
// once per folder between reading its names and removing them.
// Throws a POSIX lv::Error naming the item that could not be removed.
void removeTree(const QString& path, const std::function<void(const QString& folder)>& afterListing = {});

} // namespace lv
