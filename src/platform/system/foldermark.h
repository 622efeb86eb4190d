#pragma once

#include <QString>

#include <optional>

namespace lv {

// A hidden file in a folder that holds a random id, written once and never
// changed: on volumes that give a folder another inode number at each mount
// (exFAT, FAT, FUSE and network file systems) it tells the folder from another
// one made at its path.
class FolderMark {
public:
    static constexpr auto kFileName = ".lumvale-folder";
    static constexpr qint64 kLargestFile = 4096;

    // The folder's id; absent where it has no mark or its mark cannot be read.
    static std::optional<QString> read(const QString& folder);
    // The folder's id, marked first where it has none. Throws a POSIX error
    // when no mark can be read or written.
    static QString readOrMake(const QString& folder);
};

} // namespace lv
