#pragma once

#include <QString>

namespace lv {

// Whether a folder holds anything the user can see. Blocking: run it off the main thread.
class DestinationFolderScanner {
public:
    // Hidden entries begin with "."; "lost+found" at the root of a volume is
    // hidden too. Stops at the first visible entry. Throws a POSIX error when
    // the folder cannot be listed.
    static bool hasVisibleEntry(const QString& folder);
};

} // namespace lv
