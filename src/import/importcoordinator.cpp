/*
 * Runs at most one backup import at a time and publishes its stage, failure and running flag.
 * startImport checks the preconditions, records the starting state in a context and spawns
 * ImportFlow::run with it. An import stays current while its id is the active one and the queue's
 * generation has not moved. cancelImport ends both conditions, and finishImport ignores an id that
 * is no longer active.
 */
#include "import/importcoordinator.h"

#include "destination/exportdestination.h"
#include "export/exportqueuecoordinator.h"
#include "import/importflow.h"
#include "persistence/reconciliation/productionbackupdirectoryreader.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"

namespace lv {

// The queue is held weakly and must be owned by a shared_ptr. Once it is gone, no import counts as
// current.
ImportCoordinator::ImportCoordinator(Host& host, ExportQueueCoordinator& queue, Services services)
    : m_host(&host)
    , m_queue(queue.weak_from_this())
    , m_services(std::move(services))
{
    if (!m_services.reader)
        m_services.reader = std::make_shared<ProductionBackupDirectoryReader>();
}

// A running import ends at its next step instead of reading what its owner tears down next.
ImportCoordinator::~ImportCoordinator()
{
    if (m_importTask)
        m_importTask->cancel();
}

ImportCoordinating::Factory ImportCoordinator::factory(Services services)
{
    // Captures the services by value, so the factory can be called repeatedly and after the
    // caller's copy is gone.
    return [services](Host& host, ExportQueueCoordinator& queue) -> std::unique_ptr<ImportCoordinating> {
        return std::make_unique<ImportCoordinator>(host, queue, services);
    };
}

void ImportCoordinator::setPreviousBackupMissing(bool missing)
{
    setIfChanged(m_previousBackupMissing, missing);
}

void ImportCoordinator::startImport(bool verifyAgainstHistory, bool reportNoBackupFound)
{
    assertMainThread();
    if (m_isImporting.value())
        return;
    if (m_host->isExportInProgress()) {
        m_logger.error("Cannot import while export is active");
        refuse(verifyAgainstHistory, true);
        return;
    }
    const std::optional<QString> root = m_services.destination->selectedFolderURL();
    if (!root) {
        m_logger.error("Cannot import: no destination selected");
        refuse(verifyAgainstHistory, false);
        return;
    }
    const RecordStoreState state = m_services.timeline->state();
    // A store that is still loading is accepted too, although the log message names only the ready
    // state.
    if (state != RecordStoreState::loading && state != RecordStoreState::ready) {
        m_logger.error("Cannot import: timeline record store state=%{public}s (need .ready)", toRawValue(state));
        refuse(verifyAgainstHistory, false);
        return;
    }
    const std::shared_ptr<ExportQueueCoordinator> queue = m_queue.lock();
    // Fixes the generation and destinations as they are at launch. Without a queue the generation
    // is 0, but isQueueGenerationCurrent then returns false for any number.
    const ImportFlow::Context context{QUuid::createUuid(),
                                      queue ? queue->generation() : 0,
                                      m_services.timeline->configuredDestinationId(),
                                      m_services.collections->configuredDestinationId(),
                                      *root,
                                      verifyAgainstHistory,
                                      reportNoBackupFound};
    // The id is set and the old outcome cleared before the task is spawned, so even a task that
    // starts at once finds its id active and has no result wiped after it.
    m_activeImportID = context.id;
    if (m_importFailure.value())
        m_importFailure.set(std::nullopt);
    m_host->setImportResult(std::nullopt);
    setImportStage(Stage{Stage::Kind::scanningBackupFolder});
    setIfChanged(m_isImporting, true);
    setIfChanged(m_previousBackupMissing, false);
    // The QPointer does not keep the coordinator alive; it turns null when the coordinator is
    // destroyed.
    m_importTask = spawn([self = QPointer(this), context] { return ImportFlow::run(self, context); });
}

void ImportCoordinator::cancelImport()
{
    assertMainThread();
    if (!m_isImporting.value())
        return;
    // Cleared before anything else, so a finishImport call that arrives during or after the steps
    // below does nothing.
    m_activeImportID.reset();
    if (m_importTask)
        std::exchange(m_importTask, std::nullopt)->cancel();
    // Steps that check only the queue's generation are made stale as well.
    if (const std::shared_ptr<ExportQueueCoordinator> queue = m_queue.lock())
        queue->advanceGeneration();
    m_host->setImportResult(std::nullopt);
    if (m_importFailure.value())
        m_importFailure.set(std::nullopt);
    setIfChanged(m_previousBackupMissing, false);
    setImportStage(std::nullopt);
    flushRecordStoreNotifications();
    // Lowered last: until then startImport returns early, and an observer of this flag sees the
    // stage and failure already cleared.
    setIfChanged(m_isImporting, false);
    m_logger.info("Import cancelled");
}

bool ImportCoordinator::isCurrentImport(const QUuid& id, qint64 generation) const
{
    return m_activeImportID == id && isQueueGenerationCurrent(generation);
}

bool ImportCoordinator::isQueueGenerationCurrent(qint64 generation) const
{
    const std::shared_ptr<ExportQueueCoordinator> queue = m_queue.lock();
    return queue && queue->generation() == generation;
}

void ImportCoordinator::finishImport(const QUuid& id, const std::optional<Failure>& failure,
                                     const std::optional<Stage>& stage)
{
    if (m_activeImportID != id)
        return;
    flushRecordStoreNotifications();
    // Checked again because publishing the changes may lead to a cancel or a new import, whose
    // state must not be overwritten.
    if (m_activeImportID != id)
        return;
    m_activeImportID.reset();
    if (m_importFailure.value() != failure)
        m_importFailure.set(failure);
    // The stage is the caller's choice, so a finished import can leave one showing; passing none
    // clears it.
    setImportStage(stage);
    setIfChanged(m_isImporting, false);
}

void ImportCoordinator::flushRecordStoreNotifications()
{
    m_services.timeline->publishPendingChanges();
    m_services.collections->publishPendingChanges();
}

void ImportCoordinator::setImportStage(const std::optional<Stage>& stage)
{
    if (m_importStage.value() != stage)
        m_importStage.set(stage);
}

void ImportCoordinator::refuse(bool verifyAgainstHistory, bool exportRunning)
{
    // Without verification a refusal is only logged, and the stage, result and failure already
    // showing stay as they are.
    if (!verifyAgainstHistory)
        return;
    setIfChanged(m_previousBackupMissing, false);
    setImportStage(std::nullopt);
    m_host->setImportResult(std::nullopt);
    const Failure failure{Failure::Kind::message,
                          QString::fromUtf8(exportRunning ? kExportRunningRefusal : kShortRefusal),
                          exportRunning ? Failure::Cause::exportRunning : Failure::Cause::other};
    if (m_importFailure.value() != failure)
        m_importFailure.set(failure);
}

void ImportCoordinator::setIfChanged(Observable<bool>& observable, bool value)
{
    if (observable.value() != value)
        observable.set(value);
}

} // namespace lv
