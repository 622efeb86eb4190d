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
        // The folder was found somewhere else than where it was recorded, or the
        // bookmark lacks what a new one would hold: it is worth making again.
        bool isStale = false;

        friend bool operator==(const Resolution&, const Resolution&) = default;
    };

    explicit FolderBookmark(std::shared_ptr<const VolumeInfo> volumes);

    // Small JSON naming the folder by path, volume and inode; on a volume that
    // numbers inodes anew at each mount, by the id of its FolderMark instead,
    // which is written into the folder where it has none. Throws a POSIX error
    // when the folder cannot be read (ENOTDIR for anything else).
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
