#pragma once

#include "app/appenvironment.h"

#include <QMainWindow>

#include <functional>

namespace lv {

class MainWindowRoot;
class RecordStoreAlertHost;

// One main window; every main window shares the composition root's services.
// Its first appearance starts them (once per process).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize{1280, 800};

    MainWindow(AppEnvironment environment, std::function<void()> start, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindowRoot& root() { return *m_root; }
    RecordStoreAlertHost& recordStoreAlerts() { return *m_alerts; }
    // Every main window, in the order they were opened.
    static const QList<MainWindow*>& all();

protected:
    void showEvent(QShowEvent* event) override;

private:
    MainWindowRoot* m_root = nullptr;
    RecordStoreAlertHost* m_alerts = nullptr;
    std::function<void()> m_start;
};

} // namespace lv
