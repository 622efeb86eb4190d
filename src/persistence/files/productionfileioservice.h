#pragma once

#include "persistence/files/fileioservice.h"
#include "persistence/files/filerenamer.h"
#include "platform/fs/filedescriptor.h"

#include <QSet>

#include <functional>
#include <memory>
#include <mutex>

namespace lv {

class ExclusiveRenameRefusals;

// FileIOService on the Linux calls of platform/fs.
class ProductionFileIOService : public FileIOService {
public:
    struct Hooks {
        // Runs just before each move attempt of a commit; a throw ends the commit.
        std::function<void(const QString& source, const QString& destination)> beforeCommit;
        // Where hard links are refused: runs once the empty file holds the final
        // name, before the staged file is renamed over it.
        std::function<void(const QString& destination)> afterReserving;
        // Runs for each folder a removal has listed, before its entries go.
        std::function<void(const QString& folder)> afterListingFolder;
        // In place of fsync(2) in synchronize(): 0 or an errno value.
        std::function<int(int descriptor)> syncDescriptor;
        // In place of syncfs(2) in synchronizeFiles(): 0 or an errno value.
        std::function<int(int descriptor)> syncVolume;
    };

    // Without arguments: the system calls, no hook, the process-wide refusal notes.
    explicit ProductionFileIOService(std::shared_ptr<const FileRenamer> renamer = nullptr, Hooks hooks = {},
                                     std::shared_ptr<ExclusiveRenameRefusals> refusals = nullptr);

    void moveItemExclusively(const QString& source, const QString& destination) const override;
    std::optional<FileItemIdentity> directoryIdentity(const QString& path, bool followingSymlinks) const override;
    std::optional<FileItemIdentity> fileStatus(const QString& path) const override;
    QString storedName(const QString& path) const override;
    bool isInTrash(const QString& path) const override;
    void removeItem(const QString& path) const override;
    void removeFile(const QString& path) const override;
    void copyItem(const QString& source, const QString& destination) const override;
    void copyItemBeneath(const QString& root, const QString& relativePath, const QString& target,
                         const std::function<bool()>& shouldStop) const override;
    void synchronize(const QString& path) const override;
    void synchronizeFiles(const QStringList& paths) const override;
    bool synchronizesVolumeWhole(const QString& path) const override;
    std::function<void()> folderSynchronizer(const QString& path) const override;
    void setTimestamps(const QString& path, Date date) const override;
    std::optional<qint64> availableCapacity(const QString& path) const override;
    std::optional<qint64> regularFileSize(const QString& path) const override;
    ReadHandlePair openForReading(const QString& first, const QString& second,
                                  std::shared_ptr<DestinationIOExecuting> executor) const override;
    QByteArray readRegularFile(const QString& path, qint64 offset, qint64 length) const override;
    std::shared_ptr<FileDirectoryHandle> openDirectory(const QString& path) const override;
    void replaceItem(const QString& temporaryPath, const QString& destinationPath) const override;

private:
    void noteRejectedExclusiveRename(const QString& folder, int error) const;
    void checkThenMove(const QString& source, const QString& destination) const;
    void moveWithoutReplacing(const QString& source, const QString& destination) const;
    void runBeforeCommit(const QString& source, const QString& destination) const;
    void noteRefusedFolderSync(const QString& folder) const;
    FileDescriptor openForSync(const QString& path) const;
    void synchronizeOpened(int descriptor, const QString& path) const;

    std::shared_ptr<const FileRenamer> m_renamer;
    Hooks m_hooks;
    std::shared_ptr<ExclusiveRenameRefusals> m_refusals;
    // Volumes whose refusal of a folder sync has been logged.
    mutable std::mutex m_folderSyncMutex;
    mutable QSet<qint64> m_folderSyncRefusals;
};

} // namespace lv
