#pragma once

#include "destination/destinationrunlock.h"
#include "persistence/files/exportdirectoryresolving.h"
#include "persistence/files/fileitemidentity.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace lv {

class FileDirectoryHandle;
class FileSystemService;

// Folders below one validated destination root, found or created without ever
// leaving the root. Resolved folders are cached with an open handle; one that
// vanishes is never created again by this object. An open handle keeps its
// mount busy, so an access object must not outlive the run that uses it. An
// access for writing holds the root's run lock from its first resolution on.
class DestinationDirectoryAccess : public ExportDirectoryResolving {
public:
    DestinationDirectoryAccess(QString root, std::optional<FileItemIdentity> rootIdentity,
                               std::shared_ptr<const FileSystemService> fileSystem,
                               std::optional<DestinationRunLock::Options> runLock = std::nullopt);
    ~DestinationDirectoryAccess() override;

    bool locksTheRun() const { return m_runLockOptions.has_value(); }

    QString resolveDirectory(const QString& relativePath, bool create) override;
    void revalidateDirectory(const QString& relativePath) override;
    void verifyRootIdentity() override;
    void synchronizeFoldersAbove(const QString& folder) override;

    // The folder at `path`, absent when nothing is there; throws notDirectory for anything else.
    std::optional<FileItemIdentity> itemKind(const QString& path) const;

    static constexpr qsizetype kCacheCapacity = 16;
    static constexpr qsizetype kMaximumPathBytes = 1000;

private:
    struct ResolvedDirectory {
        QString url;
        std::shared_ptr<FileDirectoryHandle> handle;
        QString physicalRoot;
    };
    struct State {
        QHash<QString, ResolvedDirectory> directoryResolutions;
        QSet<QString> previouslyResolvedDirectories;
        // Real paths of folders whose entries were made durable.
        QSet<QString> syncedFolders;
    };

    // The whole resolution; the caller holds m_mutex.
    QString resolveLocked(const QString& relativePath, bool create);
    void checkRoot() const;
    void holdRunLock();
    std::optional<QString> cachedURL(const QString& key);
    void walkLevels(const QStringList& components) const;
    QString resolvePhysicalPath(const QString& path) const;
    void ensureDirectory(const QString& path);
    QString cacheResolution(const QString& key, const QString& target, const QString& relativePath);

    const QString m_root;
    const std::optional<FileItemIdentity> m_rootIdentity;
    const std::shared_ptr<const FileSystemService> m_fileSystem;
    const std::optional<DestinationRunLock::Options> m_runLockOptions;
    std::mutex m_mutex;
    std::shared_ptr<DestinationRunLock> m_runLock;
    State m_state;
};

} // namespace lv
