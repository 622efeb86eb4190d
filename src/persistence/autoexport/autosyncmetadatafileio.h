#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lv {

// One version of a file as its metadata tells it: a file rewritten or replaced
// since has another stamp.
struct AutoSyncFileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedNanoseconds = 0;

    friend bool operator==(const AutoSyncFileStamp&, const AutoSyncFileStamp&) = default;
};

// File access behind the Auto Export state files. Blocking; failures throw lv::Error.
class AutoSyncMetadataFileIO {
public:
    virtual ~AutoSyncMetadataFileIO() = default;

    // The file's bytes, or nothing when no item exists at the path.
    virtual std::optional<QByteArray> read(const QString& path) const = 0;
    // Writes atomically, replacing an existing file.
    virtual void replace(const QByteArray& contents, const QString& path) const = 0;
    // Writes a new file; fails when an item already exists at the path.
    virtual void write(const QByteArray& contents, const QString& path) const = 0;
    // Gives the file a new name; fails when an item already exists under it.
    virtual void rename(const QString& path, const QString& newPath) const = 0;
    // Creates the folder and every missing folder above it.
    virtual void createFolders(const QString& path) const = 0;
    // The stamp of the regular file at the path; nothing when there is none or
    // it cannot be told, so that callers read the file instead.
    virtual std::optional<AutoSyncFileStamp> stamp(const QString& /*path*/) const { return std::nullopt; }
};

} // namespace lv
