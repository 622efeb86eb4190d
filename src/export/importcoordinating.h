#pragma once

#include "export/importreport.h"
#include "platform/core/observable.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class ExportQueueCoordinator;

// The backup import as the export manager builds and mirrors it. The import
// layer above implements it; the composition root hands its factory down.
class ImportCoordinating {
public:
    // Where a running import is, in the order an import passes through.
    struct Stage {
        enum class Kind {
            scanningBackupFolder,
            readingPhotosLibrary,
            matchingAssets,
            rebuildingLocalState,
            reconcilingDiskState,
            done,
        };
        Kind kind = Kind::scanningBackupFolder;
        // Only for matchingAssets.
        qint64 matched = 0;
        qint64 total = 0;

        friend bool operator==(const Stage&, const Stage&) = default;
    };

    // Why the last import failed: a sentence shown unchanged, or no backup found.
    struct Failure {
        enum class Kind { message, noBackupFound };
        // What stopped it, for the advice shown with the sentence.
        enum class Cause { other, backupUnreadable, notAFolder, nestedTooDeep, historyUnavailable, exportRunning };
        Kind kind = Kind::message;
        QString message;
        Cause cause = Cause::other;

        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // What the import asks of the export manager.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool isExportInProgress() const = 0;
        virtual void setImportResult(const std::optional<ImportReport>& report) = 0;
    };

    using Factory = std::function<std::unique_ptr<ImportCoordinating>(Host& host, ExportQueueCoordinator& queue)>;

    virtual ~ImportCoordinating() = default;

    // Each delivers its current value to a new subscriber, then every write.
    virtual Observable<bool>& isImportingPublisher() = 0;
    virtual Observable<std::optional<Stage>>& importStagePublisher() = 0;
    virtual Observable<std::optional<Failure>>& importFailurePublisher() = 0;
    virtual Observable<bool>& previousBackupMissingPublisher() = 0;

    virtual void setPreviousBackupMissing(bool missing) = 0;
    virtual void startImport(bool verifyAgainstHistory, bool reportNoBackupFound) = 0;
    // Stops a running import; its work is stale from then on.
    virtual void cancelImport() = 0;
};

} // namespace lv
