#pragma once

#include <QString>

#include <exception>

namespace lv {

// What the file system says about one item. Folder identities carry only
// device and inode, so two of them are equal exactly when those are.
struct FileItemIdentity {
    bool isRegularFile = false;
    qint64 linkCount = 0;
    qint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modificationSeconds = 0;
    qint64 modificationNanoseconds = 0;

    bool operator==(const FileItemIdentity&) const = default;

    // A "no such file" error, here or in any underlying error.
    static bool isFileNotFound(const std::exception& error);
    // The path is missing (lstat gives ENOENT) while its parent folder exists.
    static bool isMissingWithExistingParent(const QString& path);
};

} // namespace lv
