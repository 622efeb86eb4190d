#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace lv {

class AppUpdating;
class FocusedActions;

// The menu bar of one main window. Each item calls one operation elsewhere;
// the items that act on the focused window read its published values again
// when chosen, and are disabled while the window is not key.
class MenuCommands : public QObject {
    Q_OBJECT

public:
    static constexpr auto kDefaultSelectAllLabel = "Select All Sidebar Items";

    struct Operations {
        std::function<void()> newWindow;
        std::function<void()> quit;
        std::function<void()> openSettings;
        std::function<void()> openAbout;
        std::function<void()> saveDiagnosticReport;
        std::function<void(const QUrl&)> openUrl;
    };

    MenuCommands(QMainWindow& window, FocusedActions& focused, AppUpdating* updater, Operations operations);

    QMenu* fileMenu() const { return m_file; }
    QMenu* editMenu() const { return m_edit; }
    QMenu* helpMenu() const { return m_help; }
    QAction* newWindowAction() const { return m_newWindow; }
    QAction* importBackupAction() const { return m_importBackup; }
    QAction* closeWindowAction() const { return m_closeWindow; }
    QAction* quitAction() const { return m_quit; }
    QAction* selectAllAction() const { return m_selectAll; }
    QAction* settingsAction() const { return m_settings; }
    QAction* helpAction() const { return m_lumvaleHelp; }
    QAction* saveReportAction() const { return m_saveReport; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction* aboutAction() const { return m_about; }

    // Re-evaluates the enabled rules and the select-all label.
    void refresh();

    // Ctrl+Q and Ctrl+, in a window without the menu bar (settings, About).
    static void addApplicationShortcuts(QWidget& window, std::function<void()> quit,
                                        std::function<void()> openSettings);

    // A focused widget that handles Ctrl+A itself: text fields and widgets marked so.
    static bool focusKeepsSelectAll(const QWidget* focus);

private:
    void buildFileMenu();
    void buildEditMenu();
    void buildHelpMenu();
    bool isKeyWindow() const;
    void importBackup();
    void selectAllSidebarItems();

    QMainWindow& m_window;
    FocusedActions& m_focused;
    AppUpdating* m_updater;
    Operations m_operations;
    QMenu* m_file = nullptr;
    QMenu* m_edit = nullptr;
    QMenu* m_help = nullptr;
    QAction* m_newWindow = nullptr;
    QAction* m_importBackup = nullptr;
    QAction* m_closeWindow = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_selectAll = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_lumvaleHelp = nullptr;
    QAction* m_saveReport = nullptr;
    QAction* m_checkForUpdates = nullptr;
    QAction* m_about = nullptr;
};

} // namespace lv
