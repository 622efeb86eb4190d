#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace lv {

class AutoSyncManager;
class AutoSyncMenuBarContent;

// The tray scene: a tray icon whose menu is the Auto Export menu, its icon and
// tooltip following every state the manager publishes; a click on the icon opens
// the main window, as on Linux trays. Made only where a tray exists.
class MenuBarExtra : public QObject {
    Q_OBJECT

public:
    // `autoSync` outlives the extra.
    MenuBarExtra(AutoSyncManager& autoSync, std::function<void()> openWindow, std::function<void()> openSettings,
                 std::function<void()> onQuit, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    QSystemTrayIcon& trayIcon() { return *m_tray; }
    AutoSyncMenuBarContent& menu() { return *m_menu; }

private:
    void refresh();

    AutoSyncManager& m_autoSync;
    std::unique_ptr<AutoSyncMenuBarContent> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

} // namespace lv
