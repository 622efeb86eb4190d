/*
 * Gives AutoSyncMetadataFileIO's callers file reads, replacements, writes, renames, folder
 * creation and stamps, each addressed by path. The methods are const and the class adds no fields,
 * so it carries nothing from call to call.
 */
#pragma once

#include "persistence/autosyncmetadatafileio.h"

namespace lv {

class ProductionAutoSyncMetadataFileIO : public AutoSyncMetadataFileIO {
public:
    std::optional<QByteArray> read(const QString& path) const override;
    void replace(const QByteArray& contents, const QString& path) const override;
    void write(const QByteArray& contents, const QString& path) const override;
    void rename(const QString& path, const QString& newPath) const override;
    void createFolders(const QString& path) const override;
    std::optional<AutoSyncFileStamp> stamp(const QString& path) const override;
};

} // namespace lv
