/*
 * Watches the timeline and the collections record stores and keeps at most one alert box over the
 * window, matching what wanted() asks for. Store signals lead to evaluate(), which keeps, replaces
 * or closes the box. A pressed button goes through perform() to a retry, a reset, a rebuild or a
 * quit request. Each store's dismissed flag holds back an alert already answered until a state or
 * destination change, or a recovery that did not help, lifts it. A rebuild resets the timeline
 * history first and starts the import from the reset's callback.
 */
#include "ui/export/recordstorealerthost.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/spawn.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "ui/design/buttonlooks.h"
#include "ui/export/importview.h"

#include <QMessageBox>
#include <QPushButton>

namespace lv {

namespace {

using Action = RecordStoreAlert::Action;
using Store = RecordStoreAlert::Store;

const char* const kActionProperty = "lvAlertAction";

} // namespace

RecordStoreAlertHost::RecordStoreAlertHost(AppEnvironment environment, QWidget* window)
    : QObject(window)
    , m_environment(std::move(environment))
    , m_window(window)
{
    ExportRecordStore* timeline = m_environment.exportRecordStore;
    CollectionExportRecordStore* collections = m_environment.collectionExportRecordStore;
    // The concrete stores' recovery calls are wrapped in functions so that one Watched type serves
    // both. These assignments must come before watch(), which fills in the last-seen values of the
    // same objects.
    m_timeline = {timeline, [timeline] { return timeline->retrySaving(); },
                  [timeline](std::function<void()> then) { return timeline->resetHistory(std::move(then)); }};
    m_collections = {collections, [collections] { return collections->retrySaving(); },
                     [collections](std::function<void()> then) { return collections->resetHistory(std::move(then)); }};
    watch(m_timeline);
    watch(m_collections);
    for (auto signal : {&ExportManager::isRunningChanged, &ExportManager::queueCountChanged,
                        &ExportManager::isPreparingExportChanged, &ExportManager::isImportingChanged})
        connect(m_environment.exportManager, signal, this, &RecordStoreAlertHost::refreshRebuildButton);
    for (auto signal : {&ExportDestinationManager::isAvailableChanged, &ExportDestinationManager::isValidatingChanged,
                        &ExportDestinationManager::selectedFolderURLChanged})
        connect(m_environment.exportDestinationManager, signal, this, &RecordStoreAlertHost::refreshRebuildButton);
    connect(m_environment.photoLibraryManager, &PhotoLibraryManager::isAuthorizedChanged, this,
            &RecordStoreAlertHost::refreshRebuildButton);
    // A store already in trouble alerts as soon as the window is up.
    QMetaObject::invokeMethod(this, &RecordStoreAlertHost::evaluate, Qt::QueuedConnection);
}

RecordStoreAlertHost::~RecordStoreAlertHost()
{
    // The box is a child of the window and may already be gone; m_box is then null and closing
    // does nothing.
    closeBox();
}

void RecordStoreAlertHost::watch(Watched& watched)
{
    // Seeded before connecting, so that the first signal is compared with the store's real state
    // and not with the default unconfigured.
    watched.lastState = watched.store->state();
    watched.lastDestinationId = watched.store->configuredDestinationId();
    const auto changed = [this, &watched] { storeChanged(watched); };
    connect(watched.store, &RecordStoreBase::stateChanged, this, changed);
    connect(watched.store, &RecordStoreBase::configuredDestinationIdChanged, this, changed);
    connect(watched.store, &RecordStoreBase::persistenceErrorChanged, this, &RecordStoreAlertHost::evaluate);
}

void RecordStoreAlertHost::storeChanged(Watched& watched)
{
    const RecordStoreState state = watched.store->state();
    const std::optional<QString> destinationId = watched.store->configuredDestinationId();
    // Entering one of these three states voids an earlier answer. Saving that fails, recovers to
    // ready and fails again alerts twice, whereas entering persistenceFailed does not by itself
    // undo a dismissal.
    const bool stateReleases = state != watched.lastState
        && (state == RecordStoreState::unconfigured || state == RecordStoreState::ready
            || state == RecordStoreState::failed);
    if (stateReleases || destinationId != watched.lastDestinationId)
        watched.dismissed = false;
    watched.lastState = state;
    watched.lastDestinationId = destinationId;
    evaluate();
}

RecordStoreAlertHost::Watched& RecordStoreAlertHost::watchedFor(Store store)
{
    return store == Store::timeline ? m_timeline : m_collections;
}

std::optional<RecordStoreAlert> RecordStoreAlertHost::wanted() const
{
    // The order is the precedence. A dismissed timeline alert is skipped, so the collections alert
    // can show while the timeline is still in trouble.
    for (const auto& [store, watched] : {std::pair{Store::timeline, &m_timeline},
                                         std::pair{Store::collections, &m_collections}}) {
        if (watched->dismissed)
            continue;
        if (std::optional<RecordStoreAlert> alert = RecordStoreAlert::of(store, watched->store->state(),
                                                                         watched->store->persistenceError()))
            return alert;
    }
    return std::nullopt;
}

std::optional<RecordStoreAlert::Store> RecordStoreAlertHost::shownStore() const
{
    // m_shown keeps its value after the box closes, so m_box has to confirm that something is
    // showing.
    return m_box && m_shown ? std::optional(m_shown->store) : std::nullopt;
}

void RecordStoreAlertHost::evaluate()
{
    const std::optional<RecordStoreAlert> next = wanted();
    // An unchanged alert keeps its box, so repeated signals do not close and reopen it. A new
    // persistence error changes the message and so replaces the box.
    if (m_box && m_shown && next && next->store == m_shown->store && next->message == m_shown->message
        && next->actions == m_shown->actions)
        return;
    closeBox();
    if (next && m_window)
        present(*next);
}

void RecordStoreAlertHost::present(const RecordStoreAlert& alert)
{
    m_shown = alert;
    // The desktop shows no title inside the box: the title leads, the message follows it.
    auto* box = new QMessageBox(QMessageBox::Warning, alert.title, alert.title, QMessageBox::NoButton, m_window);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(alert.message);
    box->setWindowModality(Qt::WindowModal);
    box->setObjectName(alert.store == Store::timeline ? u"timeline-record-store-alert"_qs
                                                      : u"collections-record-store-alert"_qs);
    for (Action action : alert.actions) {
        // One role for all keeps the buttons in their order.
        QPushButton* button = box->addButton(RecordStoreAlert::buttonText(action), QMessageBox::ActionRole);
        // Carries the action on the button itself, so the click handler and refreshRebuildButton()
        // can tell the buttons apart without their texts.
        button->setProperty(kActionProperty, int(action));
        if (action == Action::resetRecords)
            ButtonLooks::makeDestructive(*button);
    }
    connect(box, &QMessageBox::buttonClicked, this, [this, store = alert.store](QAbstractButton* button) {
        perform(store, Action(button->property(kActionProperty).toInt()));
    });
    // Escape and the close button end the alert too; that counts as a button.
    connect(box, &QDialog::finished, this, [this, box, store = alert.store] {
        // A box taken down by closeBox() is no longer m_box, so its end does not count as an
        // answer from the user.
        if (m_box == box) {
            watchedFor(store).dismissed = true;
            m_box = nullptr;
            box->deleteLater();
            // With this store dismissed, the other store's alert gets its turn.
            evaluate();
        }
    });
    m_box = box;
    // Needs m_box to be set already, since it returns at once without a box.
    refreshRebuildButton();
    box->open();
}

void RecordStoreAlertHost::closeBox()
{
    if (!m_box)
        return;
    QMessageBox* box = std::exchange(m_box, nullptr);
    box->hide();
    box->deleteLater();
}

void RecordStoreAlertHost::refreshRebuildButton()
{
    if (!m_box)
        return;
    for (QAbstractButton* button : m_box->buttons()) {
        if (Action(button->property(kActionProperty).toInt()) == Action::resetAndRebuild)
            button->setEnabled(canRebuildFromFolder());
    }
}

bool RecordStoreAlertHost::canRebuildFromFolder() const
{
    const ExportManager& manager = *m_environment.exportManager;
    return m_environment.photoLibraryManager->isAuthorized() && m_environment.exportDestinationManager->hasUsableFolder()
        && !RecordStoreAlert::isInTrouble(m_collections.store->state()) && !manager.hasExportWork()
        && !manager.isImporting();
}

void RecordStoreAlertHost::perform(Store store, Action action)
{
    // Set before acting, so that signals raised by the action do not bring the same alert straight
    // back unless they lift the flag.
    watchedFor(store).dismissed = true;
    switch (action) {
    case Action::retry:
        runRecovery(watchedFor(store), true);
        return;
    case Action::resetRecords:
        runRecovery(watchedFor(store), false);
        return;
    case Action::resetAndRebuild:
        rebuildFromFolder();
        return;
    case Action::quit:
        if (m_environment.requestQuit)
            m_environment.requestQuit();
        return;
    }
}

void RecordStoreAlertHost::runRecovery(Watched& watched, bool retry)
{
    // After the wait, self is tested before watched is touched, because watched lives inside the
    // host and goes with it.
    spawn([self = QPointer(this), &watched, retry]() -> Task<void> {
        Task<void> recovering = retry ? watched.retrySaving() : watched.resetHistory([] {});
        co_await std::move(recovering);
        // A recovery that changed nothing leaves the store as it was: the alert
        // must come back, since exports stay blocked and progress may be unsaved.
        if (self && RecordStoreAlert::isInTrouble(watched.store->state())) {
            watched.dismissed = false;
            self->evaluate();
        }
    });
}

void RecordStoreAlertHost::rebuildFromFolder()
{
    // Both conditions are read afresh at the press rather than taken from how the button last
    // looked.
    if (m_timeline.store->state() != RecordStoreState::failed || !canRebuildFromFolder())
        return;
    QPointer self(this);
    // The reset function is copied into the coroutine, so it does not depend on the host's member
    // during the wait.
    spawn([self, reset = m_timeline.resetHistory]() -> Task<void> {
        Task<void> resetting = reset([self] {
            if (self)
                self->startRecoveryImport();
        });
        co_await std::move(resetting);
    });
}

void RecordStoreAlertHost::startRecoveryImport()
{
    // Library access, the folder or running work may have changed during the reset, so the
    // conditions are asked again.
    if (!canRebuildFromFolder())
        return;
    m_environment.exportManager->importCoordinator().startImport(false, false);
    // No sheet opens unless an import is running, and no second one while a sheet exists; an
    // import that started goes on without a new sheet.
    if (!m_environment.exportManager->isImporting() || m_recoveryImport || !m_window)
        return;
    m_recoveryImport = new ImportView(m_environment, {}, m_window);
    connect(m_recoveryImport, &QDialog::finished, m_recoveryImport, &QObject::deleteLater);
    m_recoveryImport->open();
}

} // namespace lv
