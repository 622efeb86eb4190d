#pragma once

#include "app/appenvironment.h"
#include "model/autoexport/autosyncstate.h"
#include "ui/settings/destinationrecordrecoveryview.h"
#include "ui/settings/rowticker.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lv {

class AutoExportRecoveryPrompt;
class LastCatchUpRow;
class LastReconciledRow;
class LastRunRow;
class LoginItemSettingsControls;
class SettingsToggle;
class StatusSummaryRow;

// The Auto Export tab: the switch, what to export, what Auto Export is doing,
// "Export Now", and the destination problems that hold it back with their
// recovery sheets. Every control reads and writes the services directly. Main thread.
class AutoExportSettingsView : public QWidget {
    Q_OBJECT

public:
    explicit AutoExportSettingsView(AppEnvironment environment, RowTicker::Factory tickers = RowTicker::timers(),
                                    QWidget* parent = nullptr);
    ~AutoExportSettingsView() override;

    // "Export Now" is offered while Auto Export waits, is scheduled or is idle.
    static bool canExportNow(const AutoSyncState& state);

    AutoExportRecoveryPrompt* recoveryPrompt() const { return m_prompt; }
    SettingsToggle* enableToggle() const { return m_enable; }
    SettingsToggle* timelineToggle() const { return m_timeline; }
    SettingsToggle* favoritesToggle() const { return m_favorites; }
    SettingsToggle* albumsToggle() const { return m_albums; }
    SettingsToggle* sharedAlbumsToggle() const { return m_sharedAlbums; }
    StatusSummaryRow* statusRow() const { return m_status; }
    LastReconciledRow* lastReconciledRow() const { return m_lastReconciled; }
    LastCatchUpRow* lastCatchUpRow() const { return m_lastCatchUp; }
    LastRunRow* lastRunRow() const { return m_lastRun; }
    QPushButton* exportNowButton() const { return m_exportNow; }
    QLabel* exportNowHint() const { return m_exportNowHint; }
    // Absent without a login-item controller.
    LoginItemSettingsControls* loginItemControls() const { return m_loginItem; }
    // The recovery sheet while it is open.
    DestinationRecordRecoveryView* recoverySheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void buildScopes(QVBoxLayout* column);
    void observe();
    void refresh();
    void presentRecovery(bool migrationConflict);

    AppEnvironment m_environment;
    RowTicker::Factory m_tickers;
    AutoExportRecoveryPrompt* m_prompt = nullptr;
    SettingsToggle* m_enable = nullptr;
    SettingsToggle* m_timeline = nullptr;
    SettingsToggle* m_favorites = nullptr;
    SettingsToggle* m_albums = nullptr;
    SettingsToggle* m_sharedAlbums = nullptr;
    StatusSummaryRow* m_status = nullptr;
    LastReconciledRow* m_lastReconciled = nullptr;
    LastCatchUpRow* m_lastCatchUp = nullptr;
    LastRunRow* m_lastRun = nullptr;
    QPushButton* m_exportNow = nullptr;
    QLabel* m_exportNowHint = nullptr;
    LoginItemSettingsControls* m_loginItem = nullptr;
    QPointer<DestinationRecordRecoveryView> m_sheet;
};

} // namespace lv
