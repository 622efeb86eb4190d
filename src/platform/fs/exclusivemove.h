#pragma once

#include <QString>

#include <functional>

namespace lv {

// Moves a file or folder to a name that must not exist yet and never replaces
// anything: renameat2 without replacing; where the volume refuses that, a new
// link then removal of the old name for files, a new folder filled entry by
// entry for folders, and an exclusive copy where hard links are refused too.
// Throws a POSIX lv::Error (EEXIST when the destination is taken).
void moveExclusively(const QString& source, const QString& destination);

// Copies a regular file into a new file with the source's modification date
// (EEXIST when the name is taken); a failed copy leaves no destination behind.
// Throws a POSIX lv::Error.
void copyFileExclusively(const QString& source, const QString& destination);

// Moves a file within one volume that has neither exclusive rename nor hard
// links: an empty file made exclusively takes the name (EEXIST when it is taken),
// then a plain rename puts the whole file, its date included, over that empty
// file. The name never holds part of the file: a stop between the two steps
// leaves the empty file, and a failed rename removes it. `afterReserving` runs
// between the steps; a throw from it leaves the empty file, as a stop would.
// Throws a POSIX lv::Error.
void moveFileOverReservation(const QString& source, const QString& destination,
                             const std::function<void()>& afterReserving = {});

// errno values of link(2) after which an exclusive copy can still move a file.
bool isRefusedHardLink(int error);
// errno values of renameat2 that mean the volume cannot rename without replacing.
bool isRefusedExclusiveRename(int error);

} // namespace lv
