#pragma once

#include <QString>

#include <exception>
#include <optional>

struct statx;

namespace lv {

// What the file system says about one item. Folder identities carry only
// device, inode and birth time, so two of them are equal exactly when those are.
struct FileItemIdentity {
    bool isRegularFile = false;
    qint64 linkCount = 0;
    qint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modificationSeconds = 0;
    qint64 modificationNanoseconds = 0;
    // Folders, where the file system keeps it: a folder made again under a
    // reused inode number is told from the one removed.
    std::optional<qint64> birthNanoseconds;

    bool operator==(const FileItemIdentity&) const = default;

    // The identity of a folder from its statx status.
    static FileItemIdentity folder(const struct statx& status);

    // A "no such file" error, here or in any underlying error.
    static bool isFileNotFound(const std::exception& error);
    // The path is missing (lstat gives ENOENT) while its parent folder exists.
    static bool isMissingWithExistingParent(const QString& path);
};

} // namespace lv
