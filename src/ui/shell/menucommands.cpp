/*
 * Builds the File, Edit and Help menus of a main window and keeps their enabled state current.
 * Signals from the focused actions, the application's focus and the updater, as well as the
 * opening of a menu, lead to one refresh that recomputes the state from live values. Choosing an
 * item calls a stored operation, or looks up the focused action at that moment. Windows without a
 * menu bar can get two of the shortcuts through a static helper.
 */
#include "ui/shell/menucommands.h"

#include "app/applinks.h"
#include "app/appupdating.h"
#include "app/focusedactions.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace lv {

namespace {

QAction* addItem(QMenu* menu, const QString& title, const QKeySequence& shortcut, std::function<void()> operation)
{
    QAction* action = menu->addAction(title);
    action->setShortcut(shortcut);
    // Takes an empty operation too: the item is then shown and does nothing when chosen. The menu
    // is the connection's context, so the handler goes with it.
    QObject::connect(action, &QAction::triggered, menu, [operation = std::move(operation)] {
        if (operation)
            operation();
    });
    return action;
}

} // namespace

MenuCommands::MenuCommands(QMainWindow& window, FocusedActions& focused, AppUpdating* updater, Operations operations)
    : QObject(&window)
    , m_window(window)
    , m_focused(focused)
    , m_updater(updater)
    , m_operations(std::move(operations))
{
    // The menus come first, because refresh() uses m_importBackup, m_selectAll and
    // m_checkForUpdates without a null check.
    buildFileMenu();
    buildEditMenu();
    buildHelpMenu();
    connect(&m_focused, &FocusedActions::changed, this, &MenuCommands::refresh);
    connect(qApp, &QApplication::focusChanged, this, &MenuCommands::refresh);
    if (m_updater)
        connect(m_updater, &AppUpdating::canCheckForUpdatesChanged, this, &MenuCommands::refresh);
    for (QMenu* menu : {m_file, m_edit, m_help})
        connect(menu, &QMenu::aboutToShow, this, &MenuCommands::refresh);
    refresh();
}

void MenuCommands::buildFileMenu()
{
    m_file = m_window.menuBar()->addMenu(QStringLiteral("&File"));
    m_newWindow = addItem(m_file, QStringLiteral("New Window"), QKeySequence(Qt::CTRL | Qt::Key_N),
                          m_operations.newWindow);
    m_importBackup = addItem(m_file, QStringLiteral("Import Existing Backup…"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), [this] { importBackup(); });
    m_file->addSeparator();
    m_closeWindow = addItem(m_file, QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W),
                            [window = &m_window] { window->close(); });
    m_quit = addItem(m_file, QStringLiteral("Quit Lumvale"), QKeySequence(Qt::CTRL | Qt::Key_Q), m_operations.quit);
}

void MenuCommands::buildEditMenu()
{
    m_edit = m_window.menuBar()->addMenu(QStringLiteral("&Edit"));
    m_selectAll = addItem(m_edit, QString::fromLatin1(kDefaultSelectAllLabel), QKeySequence(Qt::CTRL | Qt::Key_A),
                          [this] { selectAllSidebarItems(); });
    m_edit->addSeparator();
    m_settings = addItem(m_edit, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
                         m_operations.openSettings);
}

void MenuCommands::buildHelpMenu()
{
    m_help = m_window.menuBar()->addMenu(QStringLiteral("&Help"));
    m_lumvaleHelp = addItem(m_help, QStringLiteral("Lumvale Help"), QKeySequence(Qt::Key_F1),
                            [open = m_operations.openUrl] {
                                // The link is looked up again on each click, whereas the item's
                                // visibility is set once, when the menu is built.
                                if (const std::optional<AppLink> help = AppLinks::shared().help(); help && open)
                                    open(help->url);
                            });
    m_lumvaleHelp->setVisible(AppLinks::shared().help().has_value());
    m_help->addSeparator();
    m_saveReport = addItem(m_help, QStringLiteral("Save Diagnostic Report…"), {}, m_operations.saveDiagnosticReport);
    m_checkForUpdates = addItem(m_help, QStringLiteral("Check for Updates…"), {}, [updater = m_updater] {
        // Asks again here, since the item's enabled state dates from the last refresh().
        if (updater && updater->canCheckForUpdates())
            updater->checkForUpdates();
    });
    m_help->addSeparator();
    m_about = addItem(m_help, QStringLiteral("About Lumvale"), {}, m_operations.openAbout);
}

void MenuCommands::addApplicationShortcuts(QWidget& window, std::function<void()> quit,
                                           std::function<void()> openSettings)
{
    const auto add = [&window](const QKeySequence& shortcut, std::function<void()> operation) {
        auto* action = new QAction(&window);
        action->setShortcut(shortcut);
        QObject::connect(action, &QAction::triggered, &window, [operation = std::move(operation)] {
            if (operation)
                operation();
        });
        // An action's shortcut works only once the action has been added to a widget; being the
        // window's child does not do that by itself.
        window.addAction(action);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), std::move(quit));
    add(QKeySequence(Qt::CTRL | Qt::Key_Comma), std::move(openSettings));
}

bool MenuCommands::isKeyWindow() const
{
    return QApplication::activeWindow() == m_window.window();
}

bool MenuCommands::focusKeepsSelectAll(const QWidget* focus)
{
    if (!focus)
        return false;
    // An editor qualifies by its class, another widget by setting the property; an unset property
    // gives an invalid QVariant, which toBool() turns into false.
    return qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus)
        || qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus)
        || focus->property(FocusedActions::kKeepsSelectAllProperty).toBool();
}

void MenuCommands::refresh()
{
    const bool key = isKeyWindow();
    m_importBackup->setEnabled(key && m_focused.importBackupAction().has_value());
    const auto& selectAll = m_focused.selectAllSidebarItemsAction();
    const bool offered = key && selectAll.has_value();
    // The published label shows only while the window is key. With a text field focused the label
    // stays but the item is disabled, which also releases Ctrl+A to the field.
    m_selectAll->setText(offered ? selectAll->label : QString::fromLatin1(kDefaultSelectAllLabel));
    m_selectAll->setEnabled(offered && !focusKeepsSelectAll(QApplication::focusWidget()));
    m_checkForUpdates->setEnabled(m_updater && m_updater->canCheckForUpdates());
}

void MenuCommands::importBackup()
{
    if (!isKeyWindow())
        return;
    // Copies the action into a local before calling it, so the call still has its object if the
    // action itself makes the focused value change.
    if (const std::optional<ImportBackupAction> action = m_focused.importBackupAction())
        (*action)();
}

void MenuCommands::selectAllSidebarItems()
{
    if (!isKeyWindow())
        return;
    if (const std::optional<SelectAllSidebarItemsAction> action = m_focused.selectAllSidebarItemsAction())
        (*action)();
}

} // namespace lv
