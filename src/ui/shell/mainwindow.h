#pragma once

#include "app/appenvironment.h"

#include <QMainWindow>

#include <functional>

namespace lv {

class FocusedActions;
class MainWindowRoot;
class RecordStoreAlertHost;
class MenuCommands;

// One main window; every main window shares the composition root's services.
// Its first appearance starts them (once per process), on a turn after its
// first paint.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize{1280, 800};

    MainWindow(AppEnvironment environment, std::function<void()> start, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindowRoot& root() { return *m_root; }
    RecordStoreAlertHost& recordStoreAlerts() { return *m_alerts; }
    // What the window's content publishes for the menu commands.
    FocusedActions& focusedActions() { return *m_focusedActions; }
    MenuCommands& menuCommands() { return *m_menuCommands; }
    // Every main window, in the order they were opened.
    static const QList<MainWindow*>& all();

    // A window the system does not expose starts the services after this long.
    static constexpr int kUnexposedStartMs = 500;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startOnNextTurn();

    FocusedActions* m_focusedActions = nullptr;
    MainWindowRoot* m_root = nullptr;
    RecordStoreAlertHost* m_alerts = nullptr;
    MenuCommands* m_menuCommands = nullptr;
    std::function<void()> m_start;
};

} // namespace lv
