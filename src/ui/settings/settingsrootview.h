#pragma once

#include "app/appenvironment.h"
#include "model/selection/settingstab.h"
#include "ui/settings/rowticker.h"

#include <QTabWidget>

namespace lv {

class AdvancedSettingsView;
class AutoExportSettingsView;
class ExportIssuesView;

// The settings window's content: the Auto Export, Export Issues and Advanced
// tabs, showing the tab stored under "Settings.selectedTab" and storing the one
// the user picks. A write of the key while open switches the tab. Main thread.
class SettingsRootView : public QTabWidget {
    Q_OBJECT

public:
    explicit SettingsRootView(AppEnvironment environment, RowTicker::Factory tickers = RowTicker::timers(),
                              QWidget* parent = nullptr);

    // An absent key or one that names no tab reads as Auto Export.
    static SettingsTab storedTab(const UserDefaults& defaults);
    SettingsTab selectedTab() const;

    AutoExportSettingsView* autoExport() const { return m_autoExport; }
    // Null until its tab is first shown: the list reads the whole history.
    ExportIssuesView* exportIssues() const { return m_exportIssues; }
    AdvancedSettingsView* advanced() const { return m_advanced; }

private:
    void showStoredTab();
    void storeTab(int index);
    void buildIssuesWhenShown();

    AppEnvironment m_environment;
    AutoExportSettingsView* m_autoExport = nullptr;
    QWidget* m_issuesTab = nullptr;
    ExportIssuesView* m_exportIssues = nullptr;
    AdvancedSettingsView* m_advanced = nullptr;
};

} // namespace lv
