#pragma once

#include <QString>
#include <QStringList>

namespace lv {

class LibraryWriter;

// Adds the media files of folders to a library: each file one asset, except that
// a photo and a video with the same name stem become one Live Photo.
class FolderImporter {
public:
    explicit FolderImporter(LibraryWriter& writer);

    // One transaction per folder; with `albumPerFolder` an album named after each
    // folder holds its assets. Returns the new assets' identifiers. A folder that
    // cannot be read throws a POSIX error and adds nothing.
    QStringList importFolder(const QString& folder, bool albumPerFolder);

private:
    LibraryWriter& m_writer;
};

} // namespace lv
