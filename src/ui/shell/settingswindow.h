#pragma once

#include "app/appenvironment.h"

#include <QWidget>

#include <optional>

namespace lv {

class SettingsRootView;

// The settings window: one per process, raised when asked again; it shows the tab
// stored under "Settings.selectedTab". Without services (the test host) it stays empty.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(std::optional<AppEnvironment> environment = std::nullopt, QWidget* parent = nullptr);

    // Absent without services.
    SettingsRootView* root() const { return m_root; }

private:
    static constexpr int kHeight = 680;
    // The tab widget's frame, above and below the form, and room kept for the title bar.
    static constexpr int kFrame = 4;
    static constexpr int kTitleBar = 40;

    int openingHeight() const;

    SettingsRootView* m_root = nullptr;
};

} // namespace lv
