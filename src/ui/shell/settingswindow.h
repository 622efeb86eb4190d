#pragma once

#include <QWidget>

namespace lv {

// The settings window: one per process, raised when asked again. Its tabs come with the settings views.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget* parent = nullptr);
};

} // namespace lv
