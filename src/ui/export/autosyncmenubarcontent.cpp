/*
 * Builds the tray menu once and afterwards updates just the parts that depend on the manager's
 * state. Clicks go out to the manager or to the callbacks handed to the constructor. Changes come
 * back through the manager's two signals, both tied to refresh(), which reads the current state
 * itself.
 */
#include "ui/export/autosyncmenubarcontent.h"

#include "autoexport/autosyncmanager.h"
#include "ui/export/autosyncstatustexts.h"

#include <QKeySequence>

namespace lv {

AutoSyncMenuBarContent::AutoSyncMenuBarContent(AutoSyncManager& autoSync, std::function<void()> openWindow,
                                               std::function<void()> openSettings, std::function<void()> onQuit,
                                               QWidget* parent)
    : QMenu(parent)
    , m_autoSync(autoSync)
{
    // Shortcuts are shown only where Lumvale's windows handle them: a tray menu
    // takes none itself, and no window runs Auto Export on a key.
    m_statusLine = addAction(QString());
    // Disabled so that it reads as status text and can't be triggered.
    m_statusLine->setEnabled(false);
    addSeparator();
    m_enable = addAction(QStringLiteral("Enable Auto Export"));
    m_enable->setCheckable(true);
    m_exportNow = addAction(QStringLiteral("Export Now"));
    addSeparator();
    m_openWindow = addAction(QStringLiteral("Open Lumvale"));
    m_openSettings = addAction(QStringLiteral("Open Settings…"));
    m_openSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addSeparator();
    m_quit = addAction(QStringLiteral("Quit Lumvale"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The narrow context keeps these keys from competing with the same shortcuts in a window,
    // which Qt would treat as ambiguous and trigger neither.
    for (QAction* action : {m_openSettings, m_quit})
        action->setShortcutContext(Qt::WidgetShortcut);

    // triggered is emitted for a user's click but not for setChecked(), so refresh() can set the
    // tick without calling setEnabled() again.
    connect(m_enable, &QAction::triggered, this, [this](bool checked) { m_autoSync.setEnabled(checked); });
    connect(m_exportNow, &QAction::triggered, this,
            [this] { m_autoSync.dispatch(AutoSyncEvent::RunNowRequested{}); });
    // Guards each callback: calling an empty std::function would throw, so an item without one
    // does nothing.
    const auto call = [this](QAction* action, std::function<void()> operation) {
        connect(action, &QAction::triggered, this, [operation = std::move(operation)] {
            if (operation)
                operation();
        });
    };
    call(m_openWindow, std::move(openWindow));
    call(m_openSettings, std::move(openSettings));
    call(m_quit, std::move(onQuit));
    connect(&m_autoSync, &AutoSyncManager::stateChanged, this, &AutoSyncMenuBarContent::refresh);
    connect(&m_autoSync, &AutoSyncManager::isEnabledChanged, this, &AutoSyncMenuBarContent::refresh);
    // The signals report later changes, so the initial state has to be read here.
    refresh();
}

void AutoSyncMenuBarContent::refresh()
{
    const AutoSyncState& state = m_autoSync.state();
    m_statusLine->setText(AutoSyncStatusTexts::menuBarStatusLine(state));
    // A click flips the tick by itself; this sets it back to what the manager holds.
    m_enable->setChecked(m_autoSync.isEnabled());
    m_exportNow->setEnabled(AutoSyncStatusTexts::canExportNow(state));
}

} // namespace lv
