#pragma once

#include "persistence/fileitemidentity.h"

#include <QString>

#include <optional>

namespace lv {

class ExportDirectoryResolving;
class FileSystemService;

// The file operations of a final commit. All block; they run on the
// destination's I/O executor. A commit is durable when they return: no record
// may call a file done before its data and its name survive a power cut.
class FinalCommitFiles {
public:
    FinalCommitFiles(const FileSystemService& fileSystem, ExportDirectoryResolving& directories);

    // Moves the staged file to `target` without replacing anything, between checks
    // of the destination root: its data is synced before the move, the folder after.
    // A failed root check replaces the move's error; a failed sync fails the commit.
    void commitMove(const QString& staged, const QString& target) const;
    // A file an interrupted commit left under its final name: synced as it is.
    void takeOver(const QString& path) const;
    // The item's identity now; absent when it is missing or cannot be read.
    std::optional<FileItemIdentity> currentIdentity(const QString& path) const;

private:
    const FileSystemService& m_fileSystem;
    ExportDirectoryResolving& m_directories;
};

} // namespace lv
