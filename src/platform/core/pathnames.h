#pragma once

#include <QString>
#include <QStringView>

namespace lv {

// Names in "/"-separated paths, taken apart and put together without touching the disk.

// What follows the last "/"; the whole text when there is none.
QString lastPathComponent(QStringView path);
// What precedes the last "/": "/" for an item at the root, "." for a name without a folder.
QString parentPath(const QString& path);
// The name below the folder, with one "/" between them; the name alone for an empty folder.
QString pathInFolder(const QString& folder, QStringView name);

} // namespace lv
