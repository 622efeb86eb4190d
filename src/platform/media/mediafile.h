#pragma once

#include "platform/fs/filedescriptor.h"

#include <QByteArray>
#include <QString>

namespace lv {

// A media file open for reading. Only regular files are accepted, so a FIFO or
// a device can neither block a decoder nor feed it without end. Libraries that
// open files by name reach this very file (not whatever the name leads to now)
// through accessPath().
class MediaFile {
public:
    // Throws MediaError: unreadable, with the POSIX error underneath when the
    // file cannot be opened.
    static MediaFile open(const QString& path);
    // Adopts an open descriptor; `path` names the file in errors. Throws
    // MediaError unreadable when it is not a regular file.
    MediaFile(FileDescriptor descriptor, QString path);

    const QString& path() const { return m_path; }
    int descriptor() const { return m_descriptor.get(); }
    qint64 size() const { return m_size; }
    // "/proc/self/fd/N": valid while this object lives.
    QByteArray accessPath() const;
    // The first `length` bytes (fewer for a short file). Throws MediaError.
    QByteArray header(qint64 length) const;

private:
    FileDescriptor m_descriptor;
    QString m_path;
    qint64 m_size = 0;
};

} // namespace lv
