#pragma once

#include "persistence/files/fileitemidentity.h"
#include "platform/core/date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lv {

class DestinationIOExecuting;
class FileDirectoryHandle;
class FileReadHandle;

// The file operations of destination management and the export pipeline.
// All are blocking; callers run them on a destination I/O executor. Paths are
// absolute file-system paths. Failures throw lv::Error (POSIX domain unless noted).
class FileSystemService {
public:
    using ReadHandlePair = std::pair<std::shared_ptr<FileReadHandle>, std::shared_ptr<FileReadHandle>>;

    virtual ~FileSystemService() = default;

    // The commit move: never replaces an existing item. A taken destination
    // throws FileIOService::destinationExistsError() ("Export" 2).
    virtual void moveItemExclusively(const QString& source, const QString& destination) const = 0;
    // Device and inode of a folder; absent when missing or, when not following,
    // when a symbolic link is met anywhere in the path. A non-folder throws ENOTDIR.
    virtual std::optional<FileItemIdentity> directoryIdentity(const QString& path, bool followingSymlinks) const = 0;
    // All fields of the item itself (a final link is not followed); absent on ENOENT or ENOTDIR.
    virtual std::optional<FileItemIdentity> fileStatus(const QString& path) const = 0;
    // The item's name exactly as the folder stores it (case and Unicode form on disk).
    virtual QString storedName(const QString& path) const = 0;
    virtual bool isInTrash(const QString& path) const = 0;
    // Removes a file, a link, or a folder with its contents.
    virtual void removeItem(const QString& path) const = 0;
    // Removes one file or link, never a folder (EISDIR).
    virtual void removeFile(const QString& path) const = 0;
    // Copies a file to a new name; an existing destination fails with EEXIST.
    virtual void copyItem(const QString& source, const QString& destination) const = 0;
    // Copies the regular file at `relativePath` below the folder `root` to the new
    // file `target` (EEXIST when taken). A symbolic link anywhere below the root
    // fails with ELOOP, a way out of it with EXDEV, a non-regular source with EINVAL.
    // `shouldStop` is asked between chunks; a true answer fails with ECANCELED.
    // A failed copy leaves no target behind.
    virtual void copyItemBeneath(const QString& root, const QString& relativePath, const QString& target,
                                 const std::function<bool()>& shouldStop) const = 0;
    // Makes a file's data, or a folder's entries, durable on the volume.
    virtual void synchronize(const QString& path) const = 0;
    // Makes the data of several files durable together: where their volume keeps what a sync
    // of its whole promises, with one such sync per volume; else one sync per file.
    virtual void synchronizeFiles(const QStringList& paths) const
    {
        for (const QString& path : paths)
            synchronize(path);
    }
    // Whether synchronizeFiles syncs the volume holding `path` whole, so that a sync of the
    // file on its own before it is wasted; never throws.
    virtual bool synchronizesVolumeWhole(const QString& path) const
    {
        Q_UNUSED(path);
        return false;
    }
    // Opens the folder now for a synchronize later, on any thread; where the service can,
    // the folder synced is the one opened, even if it was moved or unmounted meanwhile.
    virtual std::function<void()> folderSynchronizer(const QString& path) const
    {
        return [this, path] { synchronize(path); };
    }
    // Sets the modification date (Linux has no settable creation date); never throws.
    virtual void setTimestamps(const QString& path, Date date) const = 0;
    // Free bytes of the volume; absent when unknown.
    virtual std::optional<qint64> availableCapacity(const QString& path) const = 0;
    // Size of a regular file (a final link is not followed); absent for other items.
    virtual std::optional<qint64> regularFileSize(const QString& path) const = 0;
    // Opens both files read-only, refusing a final symbolic link; reads of both
    // run on `executor`. The second is read without filling the page cache.
    virtual ReadHandlePair openForReading(const QString& first, const QString& second,
                                          std::shared_ptr<DestinationIOExecuting> executor) const = 0;
    // Up to `length` bytes at `offset` of a regular file (fewer at its end), opened
    // without following a final link or waiting on a device; anything else is EINVAL.
    virtual QByteArray readRegularFile(const QString& path, qint64 offset, qint64 length) const = 0;
    virtual std::shared_ptr<FileDirectoryHandle> openDirectory(const QString& path) const = 0;
};

} // namespace lv
