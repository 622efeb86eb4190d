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
};

} // namespace lv
