/*
 * Puts a system tray icon in front of the Auto Export manager: the constructor wires its menu and
 * click handler, then draws the current state before the icon is shown. Later state changes arrive
 * by signal and redraw both icon and tooltip from the manager's state.
 */
#include "ui/shell/menubarextra.h"

#include "autoexport/autosyncmanager.h"
#include "ui/export/autosyncmenubarcontent.h"
#include "ui/export/autosyncmenubarlabel.h"

#include <QSystemTrayIcon>

namespace lv {

MenuBarExtra::MenuBarExtra(AutoSyncManager& autoSync, std::function<void()> openWindow,
                           std::function<void()> openSettings, std::function<void()> onQuit, QObject* parent)
    : QObject(parent)
    , m_autoSync(autoSync)
    , m_menu(std::make_unique<AutoSyncMenuBarContent>(autoSync, openWindow, std::move(openSettings), std::move(onQuit)))
    , m_tray(std::make_unique<QSystemTrayIcon>())
{
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [openWindow = std::move(openWindow)](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger && openWindow)
                    openWindow();
            });
    connect(&m_autoSync, &AutoSyncManager::stateChanged, this, &MenuBarExtra::refresh);
    refresh();
    m_tray->show();
}

MenuBarExtra::~MenuBarExtra()
{
    // The tray holds the menu as a plain pointer, so it lets go of it before the members are
    // destroyed.
    m_tray->setContextMenu(nullptr);
}

void MenuBarExtra::refresh()
{
    const AutoSyncState& state = m_autoSync.state();
    m_tray->setIcon(AutoSyncMenuBarLabel::icon(state));
    m_tray->setToolTip(AutoSyncMenuBarLabel::toolTip(state));
}

} // namespace lv
