#pragma once

#include "platform/core/logger.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

namespace lv {

// Makes sure a destination's history is found under its current id before the
// record stores are configured: moves a legacy folder into place, or reports a
// conflict when both exist. Never creates, merges or deletes folders.
class ExportRecordsDirectoryCoordinator {
public:
    struct Conflict {
        QString newId;
        QString legacyId;
        friend bool operator==(const Conflict&, const Conflict&) = default;
    };
    struct MigrationFailed {
        QString message;
        friend bool operator==(const MigrationFailed&, const MigrationFailed&) = default;
    };
    using DirectoryPrepareError = std::variant<Conflict, MigrationFailed>;

    ExportRecordsDirectoryCoordinator(QString storeRootPath, std::shared_ptr<const Logger> logger);

    // Empty on success.
    std::optional<DirectoryPrepareError> prepare(const QString& newId, const QStringList& legacyIds) const;

private:
    QString folderPath(const QString& id) const;

    QString m_storeRootPath;
    std::shared_ptr<const Logger> m_logger;
};

} // namespace lv
