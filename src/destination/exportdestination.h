#pragma once

#include "destination/exportdestinationstatus.h"
#include "persistence/files/exportdirectoryresolving.h"
#include "platform/async/task.h"

#include <QString>

#include <memory>
#include <optional>

namespace lv {

// The export folder as export orchestration, the pipeline and the import use it.
class ExportDestination {
public:
    virtual ~ExportDestination() = default;

    virtual std::optional<QString> selectedFolderURL() const = 0;
    virtual bool canExport() const = 0;
    // Why the folder can or cannot be exported to, for the messages that say so.
    virtual ExportDestinationStatus status() const
    {
        return canExport() ? ExportDestinationStatus::ready : ExportDestinationStatus::unreachable;
    }
    // The selected folder with its access started; the caller ends it with endFolderAccess().
    virtual std::optional<QString> accessedFolderURL() = 0;
    virtual void endFolderAccess(const QString& folder) = 0;
    // Throws ExportDestinationError. Another generation than the last one builds a new object.
    virtual std::shared_ptr<ExportDirectoryResolving> directoryAccess(qint64 generation) = 0;
    // The same access for reading only, also into a read-only folder.
    virtual std::shared_ptr<ExportDirectoryResolving> readingAccess(qint64 generation)
    {
        return directoryAccess(generation);
    }
    // Export orchestration drops the cached access when its queue stops.
    virtual void clearDirectoryAccess() = 0;
    virtual Task<bool> checkRootIdentity() = 0;
    // Returns once no validation of the folder is running any more.
    virtual Task<void> waitForValidationToSettle() { co_return; }
    virtual Task<void> verifyDestinationBeforeExport() = 0;
};

} // namespace lv
