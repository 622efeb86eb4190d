#include "ui/export/autosyncmenubarcontent.h"

#include "autoexport/autosyncmanager.h"
#include "ui/export/autosyncstatustexts.h"

#include <QKeySequence>

namespace lv {

AutoSyncMenuBarContent::AutoSyncMenuBarContent(AutoSyncManager& autoSync, std::function<void()> openSettings,
                                               std::function<void()> onQuit, QWidget* parent)
    : QMenu(parent)
    , m_autoSync(autoSync)
{
    // Shortcuts are shown for reference: inside a tray menu they do nothing, the
    // windows' menus carry the commands.
    m_statusLine = addAction(QString());
    m_statusLine->setEnabled(false);
    addSeparator();
    m_enable = addAction(QStringLiteral("Enable Auto Export"));
    m_enable->setCheckable(true);
    m_exportNow = addAction(QStringLiteral("Export Now"));
    m_exportNow->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    addSeparator();
    m_openSettings = addAction(QStringLiteral("Open Settings…"));
    m_openSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addSeparator();
    m_quit = addAction(QStringLiteral("Quit Lumvale"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    for (QAction* action : {m_exportNow, m_openSettings, m_quit})
        action->setShortcutContext(Qt::WidgetShortcut);

    connect(m_enable, &QAction::triggered, this, [this](bool checked) { m_autoSync.setEnabled(checked); });
    connect(m_exportNow, &QAction::triggered, this,
            [this] { m_autoSync.dispatch(AutoSyncEvent::RunNowRequested{}); });
    connect(m_openSettings, &QAction::triggered, this, [openSettings = std::move(openSettings)] {
        if (openSettings)
            openSettings();
    });
    connect(m_quit, &QAction::triggered, this, [onQuit = std::move(onQuit)] {
        if (onQuit)
            onQuit();
    });
    connect(&m_autoSync, &AutoSyncManager::stateChanged, this, &AutoSyncMenuBarContent::refresh);
    connect(&m_autoSync, &AutoSyncManager::isEnabledChanged, this, &AutoSyncMenuBarContent::refresh);
    refresh();
}

void AutoSyncMenuBarContent::refresh()
{
    const AutoSyncState& state = m_autoSync.state();
    m_statusLine->setText(AutoSyncStatusTexts::menuBarStatusLine(state));
    m_enable->setChecked(m_autoSync.isEnabled());
    m_exportNow->setEnabled(AutoSyncStatusTexts::canExportNow(state));
}

} // namespace lv
