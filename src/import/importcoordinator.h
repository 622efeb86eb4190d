#pragma once

#include "export/importcoordinating.h"
#include "platform/async/taskhandle.h"
#include "platform/core/logger.h"

#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

namespace lv {

class BackupDirectoryReading;
class CollectionExportRecordStore;
class ExportDestination;
class ExportQueueCoordinator;
class ExportRecordStore;
class PhotoLibraryService;

// Runs "Import Existing Backup…": one per process, main thread. Publishes
// whether an import runs, its stage, why the last one failed and whether the
// history's files were missing from the folder.
class ImportCoordinator : public QObject, public ImportCoordinating {
    Q_OBJECT

public:
    // What the import reads and rebuilds; the composition root gives them.
    struct Services {
        PhotoLibraryService* library = nullptr;
        ExportDestination* destination = nullptr;
        ExportRecordStore* timeline = nullptr;
        CollectionExportRecordStore* collections = nullptr;
        // The production reader when none is given.
        std::shared_ptr<const BackupDirectoryReading> reader;
    };

    static constexpr auto kShortRefusal
        = "Lumvale couldn’t check this folder against your export history. Your export history was kept.";
    static constexpr auto kExportRunningRefusal
        = "Lumvale couldn’t check this folder against your export history while an export is running. Your export "
          "history was kept. Choose File → Import Existing Backup… when the export finishes.";

    ImportCoordinator(Host& host, ExportQueueCoordinator& queue, Services services);
    ~ImportCoordinator() override;

    // The export manager's way to build the coordinator.
    static Factory factory(Services services);

    Observable<bool>& isImportingPublisher() override { return m_isImporting; }
    Observable<std::optional<Stage>>& importStagePublisher() override { return m_importStage; }
    Observable<std::optional<Failure>>& importFailurePublisher() override { return m_importFailure; }
    Observable<bool>& previousBackupMissingPublisher() override { return m_previousBackupMissing; }

    void setPreviousBackupMissing(bool missing) override;
    void startImport(bool verifyAgainstHistory, bool reportNoBackupFound) override;
    void cancelImport() override;

    // The calling task's own cancellation is the flow's to test.
    bool isCurrentImport(const QUuid& id, qint64 generation) const;
    bool isQueueGenerationCurrent(qint64 generation) const;
    void finishImport(const QUuid& id, const std::optional<Failure>& failure, const std::optional<Stage>& stage);
    void flushRecordStoreNotifications();
    void setImportStage(const std::optional<Stage>& stage);

    Host& host() const { return *m_host; }
    const Services& services() const { return m_services; }
    const Logger& logger() const { return m_logger; }

private:
    void refuse(bool verifyAgainstHistory, bool exportRunning);
    static void setIfChanged(Observable<bool>& observable, bool value);

    Host* m_host;
    std::weak_ptr<ExportQueueCoordinator> m_queue;
    Services m_services;
    Logger m_logger{QStringLiteral("ImportCoordinator")};
    Observable<bool> m_isImporting{false};
    Observable<std::optional<Stage>> m_importStage{std::nullopt};
    Observable<std::optional<Failure>> m_importFailure{std::nullopt};
    Observable<bool> m_previousBackupMissing{false};
    std::optional<TaskHandle<void>> m_importTask;
    std::optional<QUuid> m_activeImportID;
};

} // namespace lv
