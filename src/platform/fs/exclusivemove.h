#pragma once

#include <QString>

namespace lv {

// Moves a file or folder to a name that must not exist yet and never replaces
// anything: renameat2 without replacing; where the volume refuses that, a new
// link then removal of the old name for files, a new folder filled entry by
// entry for folders, and an exclusive copy where hard links are refused too.
// Throws a POSIX lv::Error (EEXIST when the destination is taken).
void moveExclusively(const QString& source, const QString& destination);

// Copies a regular file into a new file (EEXIST when the name is taken); a
// failed copy leaves no destination behind. Throws a POSIX lv::Error.
void copyFileExclusively(const QString& source, const QString& destination);

// errno values of link(2) after which an exclusive copy can still move a file.
bool isRefusedHardLink(int error);
// errno values of renameat2 that mean the volume cannot rename without replacing.
bool isRefusedExclusiveRename(int error);

} // namespace lv
