#pragma once

#include "persistence/files/fileioservice.h"
#include "persistence/files/productionfileioservice.h"

#include <QHash>
#include <QList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace lv::test {

// A FileIOService on the real file system (usually a temporary folder) whose
// operations can be made to fail, and whose free space and trash answers can
// be set. Safe to call from I/O queues.
class FakeFileIOService : public FileIOService {
public:
    enum class Operation {
        moveItemExclusively,
        directoryIdentity,
        fileStatus,
        storedName,
        removeItem,
        removeFile,
        copyItem,
        copyItemBeneath,
        synchronize,
        regularFileSize,
        openForReading,
        readRegularFile,
        openDirectory,
        replaceItem,
    };

    // One call as the journal keeps it: a move notes its destination, a copy its target.
    struct Call {
        Operation operation;
        QString path;
        bool operator==(const Call&) const = default;
    };

    explicit FakeFileIOService(std::shared_ptr<const FileIOService> real = nullptr);

    // The next `times` calls of `operation` (every call when negative) throw `error`.
    void setFailure(Operation operation, const Error& error, int times = -1);
    void clearFailure(Operation operation);
    int callCount(Operation operation) const;
    // Every call so far, in order, failed ones included.
    QList<Call> journal() const;
    void setAvailableCapacity(std::optional<qint64> bytes);
    void setInTrash(bool inTrash);
    // Records timestamps instead of setting them; a move takes the file's along.
    std::optional<Date> timestampSet(const QString& path) const;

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
    // Each sync of the opened folder goes through synchronize(), noted and failed as any.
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
    struct Failure {
        std::shared_ptr<const Error> error;
        int remaining = -1;
    };

    // Counts the call and throws the injected failure, if any.
    void enter(Operation operation, const QString& path) const;

    std::shared_ptr<const FileIOService> m_real;
    mutable std::mutex m_mutex;
    mutable std::map<Operation, Failure> m_failures;
    mutable std::map<Operation, int> m_calls;
    mutable QList<Call> m_journal;
    mutable QHash<QString, Date> m_timestamps;
    std::optional<std::optional<qint64>> m_capacity;
    std::optional<bool> m_inTrash;
};

} // namespace lv::test
