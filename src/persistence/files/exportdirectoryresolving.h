#pragma once

#include <QString>

namespace lv {

// The folder resolver of one destination root. Every call may block and may be
// made from any thread.
class ExportDirectoryResolving {
public:
    virtual ~ExportDirectoryResolving() = default;

    // The folder at relativePath below the root, created when create is true.
    virtual QString resolveDirectory(const QString& relativePath, bool create) = 0;
    // Forgets a cached resolution and resolves it again without creating anything.
    virtual void revalidateDirectory(const QString& relativePath) = 0;
    // Throws unless the root is still the folder that was validated.
    virtual void verifyRootIdentity() = 0;
    // Makes the name of `folder`, a folder below the root, durable, and those of the
    // folders above it: each of their parents up to the root is synced once in this
    // object's life. Files taken as they lie may sit in folders another program made.
    virtual void synchronizeFoldersAbove(const QString& folder) = 0;
};

} // namespace lv
