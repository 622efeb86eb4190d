#pragma once

#include "app/appenvironment.h"
#include "persistence/recordstore/recordstorestate.h"
#include "platform/async/task.h"
#include "ui/export/importview.h"
#include "ui/export/recordstorealert.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace lv {

class RecordStoreBase;

// Shows the alert of an export history in trouble over its window, the timeline's
// first, and the import sheet after a reset and rebuild. It follows the stores'
// signals only: nothing runs while both histories are fine. Main thread.
class RecordStoreAlertHost : public QObject {
    Q_OBJECT

public:
    RecordStoreAlertHost(AppEnvironment environment, QWidget* window);
    ~RecordStoreAlertHost() override;

    // The alert shown now, if any.
    QMessageBox* alert() const { return m_box; }
    std::optional<RecordStoreAlert::Store> shownStore() const;
    ImportView* recoveryImport() const { return m_recoveryImport; }
    bool canRebuildFromFolder() const;

private:
    // One store as the alerts see it.
    struct Watched {
        RecordStoreBase* store = nullptr;
        std::function<Task<void>()> retrySaving;
        std::function<Task<void>(std::function<void()>)> resetHistory;
        bool dismissed = false;
        RecordStoreState lastState = RecordStoreState::unconfigured;
        std::optional<QString> lastDestinationId;
    };

    void watch(Watched& watched);
    void storeChanged(Watched& watched);
    Watched& watchedFor(RecordStoreAlert::Store store);
    // The alert that should show now: the timeline's takes precedence.
    std::optional<RecordStoreAlert> wanted() const;
    void evaluate();
    void present(const RecordStoreAlert& alert);
    void closeBox();
    void refreshRebuildButton();
    void perform(RecordStoreAlert::Store store, RecordStoreAlert::Action action);
    void runRecovery(Watched& watched, bool retry);
    void rebuildFromFolder();
    void startRecoveryImport();

    AppEnvironment m_environment;
    QPointer<QWidget> m_window;
    Watched m_timeline;
    Watched m_collections;
    QPointer<QMessageBox> m_box;
    std::optional<RecordStoreAlert> m_shown;
    QPointer<ImportView> m_recoveryImport;
};

} // namespace lv
