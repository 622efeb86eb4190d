/*
 * Moves a record folder kept under an older id to the name of the current id. prepare takes the
 * first legacy id whose folder exists, then either reports a conflict with an existing new folder
 * or renames the legacy one. An Error from the move is logged and returned as a value, not thrown
 * on.
 */
#include "persistence/recordstore/exportrecordsdirectorycoordinator.h"

#include "platform/core/error.h"
#include "platform/core/errorsignature.h"
#include "platform/fs/exclusivemove.h"
#include "platform/fs/syscalls.h"

#include <QDir>

namespace lv {

namespace {

// Any failure of the stat counts as absent, not just a missing item.
bool itemExists(const QString& path)
{
    struct stat status {};
    return sys::statPath(path, false, status) == 0;
}

} // namespace

ExportRecordsDirectoryCoordinator::ExportRecordsDirectoryCoordinator(QString storeRootPath,
                                                                     std::shared_ptr<const Logger> logger)
    : m_storeRootPath(std::move(storeRootPath))
    , m_logger(std::move(logger))
{
}

QString ExportRecordsDirectoryCoordinator::folderPath(const QString& id) const
{
    // Cleaning the path lets prepare compare folders as text: under /r, the ids "b" and "a/../b"
    // both give /r/b.
    return QDir::cleanPath(m_storeRootPath + u'/' + id);
}

std::optional<ExportRecordsDirectoryCoordinator::DirectoryPrepareError>
ExportRecordsDirectoryCoordinator::prepare(const QString& newId, const QStringList& legacyIds) const
{
    const QString newPath = folderPath(newId);
    std::optional<std::pair<QString, QString>> firstCandidate;
    for (const QString& legacyId : legacyIds) {
        const QString legacyPath = folderPath(legacyId);
        // An id that leads to the new folder itself is skipped, or the folder would be reported as
        // in conflict with itself.
        if (legacyPath == newPath || !itemExists(legacyPath))
            continue;
        firstCandidate = std::pair{legacyId, legacyPath};
        // The order of legacyIds sets the priority: if the folders of the first two ids exist, the
        // second is left where it is.
        break;
    }
    if (!firstCandidate)
        return std::nullopt;

    const auto& [legacyId, legacyPath] = *firstCandidate;
    if (itemExists(newPath)) {
        m_logger->error("Conflict: ExportRecords/%{public}s/ and legacy ExportRecords/%{public}s/ both exist; "
                        "using <newId>, legacy directory left untouched.",
                        newId, legacyId);
        return Conflict{newId, legacyId};
    }
    // Never replaces: a folder that appeared meanwhile makes the move fail.
    try {
        moveExclusively(legacyPath, newPath);
    } catch (const Error& error) {
        m_logger->error("Failed to migrate legacy ExportRecords directory: %{private,mask.hash}s [%{public}s]",
                        error.description(), errorSignature(error));
        return MigrationFailed{error.description()};
    }
    m_logger->info("Migrated ExportRecords/%{public}s/ → ExportRecords/%{public}s/", legacyId, newId);
    return std::nullopt;
}

} // namespace lv
