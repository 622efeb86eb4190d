/*
 * Lets tests make chosen file operations fail while the others reach the real implementation. Each
 * override runs check first, which throws before anything touches the disk. A fault stays in force
 * for every matching call until clear is called.
 */
#pragma once

#include "persistence/autoexport/productionautosyncmetadatafileio.h"
#include "persistence/files/fileioservice.h"

#include <QHash>

namespace lv::test {

// The real metadata file IO, with errno values injected per operation for paths
// that end in a chosen name.
class FaultyMetadataFileIO : public ProductionAutoSyncMetadataFileIO {
public:
    enum class Operation { read, replace, write, rename, createFolders };
    // Found by argument-dependent lookup when the pair that keys m_faults is hashed.
    friend size_t qHash(Operation operation, size_t seed = 0) { return ::qHash(static_cast<int>(operation), seed); }

    // A second call for the same operation and name replaces the earlier errno.
    void failFor(Operation operation, const QString& fileName, int error) { m_faults.insert({operation, fileName}, error); }
    void clear() { m_faults.clear(); }

    std::optional<QByteArray> read(const QString& path) const override
    {
        check(Operation::read, path);
        return ProductionAutoSyncMetadataFileIO::read(path);
    }
    void replace(const QByteArray& contents, const QString& path) const override
    {
        // Counted before the check, so injected failures are included. clear does not reset these
        // counts.
        ++replaceAttempts[path.section(u'/', -1)];
        check(Operation::replace, path);
        ProductionAutoSyncMetadataFileIO::replace(contents, path);
    }
    void write(const QByteArray& contents, const QString& path) const override
    {
        check(Operation::write, path);
        ProductionAutoSyncMetadataFileIO::write(contents, path);
    }
    void rename(const QString& path, const QString& newPath) const override
    {
        // Only the old path is matched; a fault for the new name has no effect.
        check(Operation::rename, path);
        ProductionAutoSyncMetadataFileIO::rename(path, newPath);
    }
    void createFolders(const QString& path) const override
    {
        check(Operation::createFolders, path);
        ProductionAutoSyncMetadataFileIO::createFolders(path);
    }

    // Attempted replacements by file name.
    mutable QHash<QString, int> replaceAttempts;

private:
    void check(Operation operation, const QString& path) const
    {
        for (auto fault = m_faults.cbegin(); fault != m_faults.cend(); ++fault) {
            // This is a suffix match, so "state.json" also hits "old-state.json". If several
            // faults fit, the hash order decides which errno is thrown.
            if (fault.key().first == operation && path.endsWith(fault.key().second))
                throw FileIOService::posixError(fault.value(), path);
        }
    }

    QHash<std::pair<Operation, QString>, int> m_faults;
};

} // namespace lv::test
