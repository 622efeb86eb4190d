/*
 * Does the state-file access with direct system calls and syncs new contents before reporting
 * success. Replacing a file goes through a temporary sibling: write, sync, rename over the path,
 * then sync the folder.
 */
#pragma once

#include "persistence/autoexport/autosyncmetadatafileio.h"

#include <functional>

namespace lv {

class ProductionAutoSyncMetadataFileIO : public AutoSyncMetadataFileIO {
public:
    // The fsync of a file or folder descriptor: 0 or an errno value.
    using SyncDescriptor = std::function<int(int descriptor)>;

    // Without an argument: fsync(2).
    explicit ProductionAutoSyncMetadataFileIO(SyncDescriptor syncDescriptor = {});

    std::optional<QByteArray> read(const QString& path) const override;
    // Can throw with the new contents already in place, when just the folder sync fails.
    void replace(const QByteArray& contents, const QString& path) const override;
    void write(const QByteArray& contents, const QString& path) const override;
    void rename(const QString& path, const QString& newPath) const override;
    void createFolders(const QString& path) const override;
    std::optional<AutoSyncFileStamp> stamp(const QString& path) const override;

private:
    void writeNewFile(const QByteArray& contents, const QString& path) const;
    void synchronizeFolderOf(const QString& path) const;

    // Never empty: the constructor puts the default in place of an empty function.
    SyncDescriptor m_syncDescriptor;
};

} // namespace lv
