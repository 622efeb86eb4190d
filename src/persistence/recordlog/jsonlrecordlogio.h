#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lv {

// The file primitives of a record file. All calls block; the record file runs
// them on its I/O queue. Failures throw lv::Error.
class JSONLRecordLogIO {
public:
    virtual ~JSONLRecordLogIO() = default;

    // The whole file, or nothing when it is missing while its folder exists.
    // Anything but a regular file is an error; the read stops at the size the
    // file had when opened, and the bytes leave room for a parser's padding.
    virtual std::optional<QByteArray> readIfPresent(const QString& path) const = 0;
    // Appends bytes durably, creating the file with mode 0600.
    virtual void append(const QByteArray& bytes, const QString& path) const = 0;
    virtual void synchronizeDirectory(const QString& path) const = 0;
    // Replaces the file's contents as one step: written beside it, then moved into place.
    virtual void writeAtomically(const QByteArray& bytes, const QString& path) const = 0;
    virtual void synchronizeFile(const QString& path) const = 0;
    // Moves an item to a name that must not exist yet.
    virtual void moveItem(const QString& source, const QString& destination) const = 0;
    // Removes what an interrupted writeAtomically(path) left beside the file;
    // best effort, never throws.
    virtual void removeStrayTemporaries(const QString& path) const = 0;
};

} // namespace lv
