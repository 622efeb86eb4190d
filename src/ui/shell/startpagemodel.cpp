/*
 * Turns the state of the library, destination, history and export services into the texts and
 * flags of the start page. Most answers are computed from the services on request; only the item
 * count and the handles of running tasks are stored here. Service signals are funnelled into
 * changed, and library signals first start a new count. Counting, asking for access and choosing a
 * folder run as coroutines that hold a guarded pointer to the model, since it may be gone when
 * they resume.
 */
#include "ui/shell/startpagemodel.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "model/exportprogressstate.h"
#include "persistence/recordstorestate.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/spawn.h"
#include "records/exportrecordstore.h"

#include <QLocale>
#include <QPointer>

namespace lv {

StartPageModel::StartPageModel(AppEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    observeSources();
}

StartPageModel::~StartPageModel()
{
    // Tasks still under way are cancelled with the model. Handles that were never assigned are
    // invalid and are skipped.
    for (const TaskHandle<void>& task : {m_counting, m_asking, m_choosing}) {
        if (task.isValid())
            task.cancel();
    }
}

// Two kinds of reaction are wired up. A library change makes the stored count stale and needs a
// recount, while for the other sources it is enough that listeners read again.
void StartPageModel::observeSources()
{
    auto notify = [this] { emit changed(); };
    PhotoLibraryManager* library = m_environment.photoLibraryManager;
    connect(library, &PhotoLibraryManager::authorizationStatusChanged, this, [this] { recount(); });
    connect(library, &PhotoLibraryManager::libraryRevisionChanged, this, [this] { recount(); });
    ExportDestinationManager* destination = m_environment.exportDestinationManager;
    // The loop works because these signals share one signature, so their member pointers have one
    // type; a signal with other parameters needs its own connect.
    for (auto signal : {&ExportDestinationManager::selectedFolderURLChanged, &ExportDestinationManager::statusChanged,
                        &ExportDestinationManager::isValidatingChanged, &ExportDestinationManager::isAvailableChanged,
                        &ExportDestinationManager::isWritableChanged})
        connect(destination, signal, this, notify);
    connect(m_environment.exportRecordStore, &RecordStoreBase::stateChanged, this, notify);
    connect(m_environment.exportRecordStore, &RecordStoreBase::configurationPendingChanged, this, notify);
    ExportManager* exports = m_environment.exportManager;
    for (auto signal : {&ExportManager::isRunningChanged, &ExportManager::queueCountChanged,
                        &ExportManager::isPreparingExportChanged, &ExportManager::isImportingChanged})
        connect(exports, signal, this, notify);
    connect(m_environment.progressState, &ExportProgressState::presentationChanged, this, notify);
}

StartPageModel::Access StartPageModel::access() const
{
    // The switch names every case without a default, so a compiler that warns about unhandled enum
    // values points here when a status is added. Limited access is enough to count and export.
    switch (m_environment.photoLibraryManager->authorizationStatus()) {
    case AuthorizationStatus::notDetermined:
        return Access::notDetermined;
    case AuthorizationStatus::authorized:
    case AuthorizationStatus::limited:
        return Access::authorized;
    case AuthorizationStatus::denied:
    case AuthorizationStatus::restricted:
        break;
    }
    return Access::unavailable;
}

QString StartPageModel::accessText() const
{
    // Finer than access(): denied and restricted are both unavailable there but get different
    // explanations here.
    switch (m_environment.photoLibraryManager->authorizationStatus()) {
    case AuthorizationStatus::notDetermined:
        return QStringLiteral("Lumvale needs your permission to read the photo library.");
    case AuthorizationStatus::authorized:
    case AuthorizationStatus::limited:
        return QStringLiteral("Lumvale can read the photo library.");
    case AuthorizationStatus::denied:
        return QStringLiteral("Access to the photo library was not allowed, so nothing can be backed up.");
    case AuthorizationStatus::restricted:
        break;
    }
    return QStringLiteral("The photo library cannot be opened. Check that its folder exists and can be read.");
}

QString StartPageModel::libraryText() const
{
    const QString folder = m_environment.libraryFolder;
    // Without access there is no count to wait for, so the folder stands alone.
    if (access() != Access::authorized)
        return folder;
    // Tested before the missing count, because a failed count also leaves m_itemCount empty and
    // would otherwise read as still counting.
    if (m_countFailed)
        return QStringLiteral("%1 — the items could not be counted.").arg(folder);
    if (!m_itemCount)
        return QStringLiteral("%1 — counting items…").arg(folder);
    const QString items = *m_itemCount == 1 ? QStringLiteral("1 item")
                                            : QStringLiteral("%1 items").arg(QLocale().toString(*m_itemCount));
    // Both values go into one arg call, which replaces them in a single pass. With chained calls,
    // a folder name containing %2 would be taken for a placeholder.
    return QStringLiteral("%1 — %2").arg(folder, items);
}

QString StartPageModel::destinationText() const
{
    const ExportDestinationManager& destination = *m_environment.exportDestinationManager;
    if (destination.isValidating())
        return QStringLiteral("Checking the export folder…");
    const std::optional<QString> folder = destination.selectedFolderURL();
    if (!folder)
        return destination.statusMessage();
    return QStringLiteral("%1\n%2").arg(*folder, destination.statusMessage());
}

bool StartPageModel::canChooseFolder() const
{
    // A handle that was never assigned means no choice has been made yet; a finished one allows
    // the next.
    return !m_choosing.isValid() || m_choosing.isFinished();
}

bool StartPageModel::canExportAll() const
{
    // Every condition must hold at once. The history has to be ready, and neither export work nor
    // an import may be under way.
    return access() == Access::authorized && m_environment.exportDestinationManager->canExport()
           && m_environment.exportRecordStore->state() == RecordStoreState::ready
           && !m_environment.exportManager->hasExportWork() && !m_environment.exportManager->isImporting();
}

QString StartPageModel::progressText() const
{
    // The order decides which message wins: running work first, then the note of an empty run,
    // then an undismissed summary, and last the reason why an export cannot start.
    const ExportProgressState::Presentation& progress = m_environment.progressState->presentation();
    if (m_environment.exportManager->hasExportWork()) {
        // Work can exist before any job is queued; this avoids showing "Exported 0 of 0".
        if (progress.totalJobsEnqueued == 0)
            return QStringLiteral("Preparing the export…");
        QString text = QStringLiteral("Exported %1 of %2")
                           .arg(QLocale().toString(progress.totalJobsCompleted),
                                QLocale().toString(progress.totalJobsEnqueued));
        if (progress.currentAssetFilename)
            text += QStringLiteral(" — %1").arg(*progress.currentAssetFilename);
        return text;
    }
    if (progress.emptyRunMessage)
        return *progress.emptyRunMessage;
    if (progress.manualSummary && !progress.manualSummary->isDismissed)
        return progress.manualSummary->displayText();
    return exportUnavailableReason();
}

QString StartPageModel::exportUnavailableReason() const
{
    // Reports the first obstacle only, in the order in which the user has to clear them: access,
    // folder, history.
    if (access() != Access::authorized)
        return QStringLiteral("Export All needs access to the photo library.");
    if (!m_environment.exportDestinationManager->canExport())
        return QStringLiteral("Export All needs an export folder that is ready.");
    switch (m_environment.exportRecordStore->state()) {
    case RecordStoreState::ready:
        return {};
    case RecordStoreState::loading:
        return QStringLiteral("Loading the export history…");
    case RecordStoreState::unconfigured:
    case RecordStoreState::failed:
    case RecordStoreState::persistenceFailed:
        break;
    }
    return QStringLiteral("The export history of this folder is not available, so nothing can be exported.");
}

std::optional<double> StartPageModel::progressFraction() const
{
    const ExportProgressState::Presentation& progress = m_environment.progressState->presentation();
    // The second test also rules out a division by zero while the export is being prepared.
    if (!m_environment.exportManager->hasExportWork() || progress.totalJobsEnqueued <= 0)
        return std::nullopt;
    // 30 of 40 jobs give 0.75. The cap keeps the result within 1 should the completed count ever
    // pass the queued one.
    return std::min(1.0, double(progress.totalJobsCompleted) / double(progress.totalJobsEnqueued));
}

bool StartPageModel::isSettled() const
{
    const RecordStoreBase& history = *m_environment.exportRecordStore;
    // A pending configuration is checked as well as loading, since the state alone does not tell
    // that a change of history is still to come.
    const bool historySettled = !history.configurationPending() && history.state() != RecordStoreState::loading;
    // A failed count is settled too; waiting for a number would otherwise never end.
    const bool librarySettled = access() != Access::authorized || m_itemCount || m_countFailed;
    return historySettled && librarySettled;
}

void StartPageModel::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    // Asking ends in a recount of its own, so just one of the two is started here.
    if (access() == Access::notDetermined)
        requestAccess();
    else
        recount();
}

void StartPageModel::requestAccess()
{
    // A second click while the question is open must not start another request.
    if (m_asking.isValid() && !m_asking.isFinished())
        return;
    m_asking = spawn([self = QPointer(this), library = m_environment.photoLibraryManager]() -> Task<void> {
        Task<bool> asking = library->requestAuthorization();
        co_await std::move(asking);
        // Recounts whatever the answer was, as recount reads the access state again and stops
        // there if it was refused.
        if (self)
            self->recount();
    });
}

void StartPageModel::recount()
{
    // Only the latest count matters, so an older one is cancelled before its handle is replaced.
    if (m_counting.isValid())
        m_counting.cancel();
    m_itemCount.reset();
    m_countFailed = false;
    // Sent before the access test, so that listeners drop the old number even when no new count
    // follows.
    emit changed();
    if (access() != Access::authorized)
        return;
    m_counting = spawn([self = QPointer(this), library = m_environment.photoLibraryManager]() -> Task<void> {
        qint64 total = 0;
        bool failed = false;
        try {
            Task<QList<PhotoLibraryYearCount>> loading = library->loadYearCounts();
            for (const PhotoLibraryYearCount& year : co_await std::move(loading))
                total += year.count;
        } catch (const CancellationError&) {
            // A cancelled count leaves the fields alone; they already belong to the recount that
            // replaced it, or the model is being destroyed.
            co_return;
        } catch (const std::exception&) {
            failed = true;
        }
        // The model may have been destroyed during the wait. Its members are touched only after
        // this test.
        if (!self)
            co_return;
        self->m_countFailed = failed;
        // Either the number or the failure flag is set, never both. Years of 10 and 5 items store
        // 15, and an empty library stores 0, which counts as counted.
        self->m_itemCount = failed ? std::nullopt : std::optional(total);
        emit self->changed();
    });
}

void StartPageModel::chooseFolder()
{
    if (!canChooseFolder())
        return;
    m_choosing = spawn([self = QPointer(this), destination = m_environment.exportDestinationManager]() -> Task<void> {
        Task<void> choosing = destination->chooseFolder();
        co_await std::move(choosing);
        if (self)
            emit self->changed();
    });
    // Lets listeners read canChooseFolder again, which is false while the choice is open.
    emit changed();
}

void StartPageModel::exportAll()
{
    // Checked again here because the services can change between the last refresh and the click.
    if (canExportAll())
        m_environment.exportManager->startExportAll();
    emit changed();
}

} // namespace lv
