#pragma once

#include "platform/system/volumeinfo.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace lv {

// A remembered folder that is found again after a rename in place or a remount
// of its volume, and never confused with another folder at the same path.
class FolderBookmark {
public:
    struct Resolution {
        QString path;
        // The folder was found somewhere else than where it was recorded.
        bool isStale = false;

        friend bool operator==(const Resolution&, const Resolution&) = default;
    };

    explicit FolderBookmark(std::shared_ptr<const VolumeInfo> volumes);

    // Small JSON naming the folder by path, volume and inode. Throws a POSIX
    // error when the folder cannot be read (ENOTDIR for anything else).
    QByteArray create(const QString& folder) const;
    // Throws a POSIX ENOENT error when the recorded folder is not found, and a
    // decoding error for bytes that are no bookmark.
    Resolution resolve(const QByteArray& bookmark) const;

    // Folders need no permission grant here; kept so that callers pair them.
    bool startAccessing(const QString& path) const;
    void stopAccessing(const QString& path) const;

private:
    struct Recorded;

    std::optional<QString> matchAt(const QString& path, const Recorded& recorded) const;
    std::optional<QString> remounted(const Recorded& recorded) const;
    std::optional<QString> renamedInPlace(const Recorded& recorded) const;

    std::shared_ptr<const VolumeInfo> m_volumes;
};

} // namespace lv
