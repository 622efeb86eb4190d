/*
 * Carries out a final commit's blocking file steps in the order data sync, exclusive rename,
 * folder sync, so that a new name cannot become durable ahead of its bytes.
 */
#include "pipeline/finalcommitfiles.h"

#include "persistence/exportdirectoryresolving.h"
#include "persistence/filesystemservice.h"
#include "platform/core/pathnames.h"

namespace lv {

FinalCommitFiles::FinalCommitFiles(const FileSystemService& fileSystem, ExportDirectoryResolving& directories)
    : m_fileSystem(fileSystem)
    , m_directories(directories)
{
}

void FinalCommitFiles::commitMove(const QString& staged, const QString& target) const
{
    m_directories.verifyRootIdentity();
    m_fileSystem.synchronize(staged);
    try {
        m_fileSystem.moveItemExclusively(staged, target);
    } catch (...) {
        m_directories.verifyRootIdentity();
        throw;
    }
    // The rename has happened by now, so a failure here leaves the file under its final name.
    m_fileSystem.synchronize(parentPath(target));
}

void FinalCommitFiles::takeOver(const QString& path) const
{
    m_fileSystem.synchronize(path);
    m_fileSystem.synchronize(parentPath(path));
}

std::optional<FileItemIdentity> FinalCommitFiles::currentIdentity(const QString& path) const
{
    try {
        return m_fileSystem.fileStatus(path);
    } catch (const std::exception&) {
        // Only a std::exception counts as unreadable; anything else passes through.
        return std::nullopt;
    }
}

} // namespace lv
