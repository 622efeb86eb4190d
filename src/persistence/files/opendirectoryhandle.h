#pragma once

#include "persistence/files/filedirectoryhandle.h"
#include "platform/fs/filedescriptor.h"

namespace lv {

// A folder held open by an O_PATH descriptor. On Linux an open descriptor
// keeps its mount busy: hold one only while a run or check needs it.
class OpenDirectoryHandle : public FileDirectoryHandle {
public:
    // Throws a POSIX error without path when the folder cannot be opened.
    explicit OpenDirectoryHandle(const QString& path);

    FileItemIdentity identity() const override { return m_identity; }
    QString currentURL() const override;

private:
    FileDescriptor m_descriptor;
    FileItemIdentity m_identity;
};

} // namespace lv
