#pragma once

#include "app/loginitemcontroller.h"

#include <QWidget>

class QPushButton;

namespace lv {

class SettingsToggle;

// The Startup section: whether Lumvale opens at login, with a caption of the
// login item's status, and the desktop's startup settings while it waits for
// approval. The toggle shows the controller's status, never what was clicked.
class LoginItemSettingsControls : public QWidget {
    Q_OBJECT

public:
    explicit LoginItemSettingsControls(LoginItemController& controller, QWidget* parent = nullptr);

    static QString caption(LoginItemController::Status status);

    SettingsToggle* toggle() const { return m_toggle; }
    QPushButton* openSettingsButton() const { return m_openSettings; }

private:
    void refresh();

    LoginItemController& m_controller;
    SettingsToggle* m_toggle = nullptr;
    QPushButton* m_openSettings = nullptr;
};

} // namespace lv
