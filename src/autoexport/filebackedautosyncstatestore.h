/*
 * Keeps one state value per destination in a file, with the value type as the template argument.
 * Each of the two concrete classes only fixes that type, a file name and a log category. Loading
 * and saving both combine the destination id with the same stored name, so a value is looked for
 * where it was written.
 */
#pragma once

#include "autoexport/autosyncdestinationfiles.h"
#include "autoexport/autosyncstatestore.h"
#include "platform/core/logger.h"

namespace lv {

// A state file of one name in each destination's folder below the base folder.
template <class Value>
class FileBackedAutoSyncStateStore : public AutoSyncStateStore<Value> {
public:
    Value load(const QString& destinationId) const override
    {
        return m_files.template load<Value>(destinationId, m_fileName, m_logger);
    }
    void save(const Value& state, const QString& destinationId) const override
    {
        m_files.template file<Value>(destinationId, m_fileName).write(state);
    }

protected:
    // Protected, so that the file name comes from a derived class and not from a caller.
    FileBackedAutoSyncStateStore(QString baseDirectory, std::shared_ptr<const AutoSyncMetadataFileIO> io,
                                 QString fileName, const QString& logCategory)
        : m_files(std::move(baseDirectory), std::move(io))
        , m_fileName(std::move(fileName))
        , m_logger(logCategory)
    {
    }

private:
    AutoSyncDestinationFiles m_files;
    QString m_fileName;
    Logger m_logger;
};

// "dirtyState.json".
class FileBackedAutoSyncDirtyStateStore : public FileBackedAutoSyncStateStore<AutoSyncDirtyState> {
public:
    FileBackedAutoSyncDirtyStateStore(QString baseDirectory, std::shared_ptr<const AutoSyncMetadataFileIO> io)
        : FileBackedAutoSyncStateStore(std::move(baseDirectory), std::move(io), QStringLiteral("dirtyState.json"),
                                       QStringLiteral("AutoSyncDirtyStore"))
    {
    }
};

// "retryState.json".
class FileBackedAutoSyncRetryStateStore : public FileBackedAutoSyncStateStore<AutoSyncRetryState> {
public:
    // The file name must differ from the dirty state's: with the same base folder, both stores
    // address the same folder for a destination and would overwrite each other.
    FileBackedAutoSyncRetryStateStore(QString baseDirectory, std::shared_ptr<const AutoSyncMetadataFileIO> io)
        : FileBackedAutoSyncStateStore(std::move(baseDirectory), std::move(io), QStringLiteral("retryState.json"),
                                       QStringLiteral("AutoSyncRetryStore"))
    {
    }
};

} // namespace lv
