#pragma once

#include <QMenu>

#include <functional>

class QAction;

namespace lv {

class AutoSyncManager;

// The tray icon's menu: the Auto Export status line, its switch, "Export Now",
// "Open Lumvale" (the way back to a main window), "Open Settings…" and "Quit Lumvale",
// refreshed whenever the manager publishes.
class AutoSyncMenuBarContent : public QMenu {
    Q_OBJECT

public:
    // `autoSync` outlives the menu.
    AutoSyncMenuBarContent(AutoSyncManager& autoSync, std::function<void()> openWindow,
                           std::function<void()> openSettings, std::function<void()> onQuit,
                           QWidget* parent = nullptr);

    QAction* statusLine() const { return m_statusLine; }
    QAction* enableAction() const { return m_enable; }
    QAction* exportNowAction() const { return m_exportNow; }
    QAction* openWindowAction() const { return m_openWindow; }
    QAction* openSettingsAction() const { return m_openSettings; }
    QAction* quitAction() const { return m_quit; }

private:
    void refresh();

    AutoSyncManager& m_autoSync;
    QAction* m_statusLine;
    QAction* m_enable;
    QAction* m_exportNow;
    QAction* m_openWindow;
    QAction* m_openSettings;
    QAction* m_quit;
};

} // namespace lv
