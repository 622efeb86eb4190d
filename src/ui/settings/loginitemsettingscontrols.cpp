/*
 * Puts a switch and a button on top of a LoginItemController. A click on the switch becomes a
 * register or unregister request, after which refresh() reads the status back and sets switch,
 * caption and button from it. The controller's statusChanged signal leads to the same refresh(),
 * so the widget keeps no status of its own.
 */
#include "ui/settings/loginitemsettingscontrols.h"

#include "ui/settings/settingstoggle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

LoginItemSettingsControls::LoginItemSettingsControls(LoginItemController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_toggle(new SettingsToggle(u"Open Lumvale at login"_qs, {}, this))
    , m_openSettings(new QPushButton(u"Open Settings…"_qs, this))
{
    m_openSettings->setObjectName(u"login-item-open-settings"_qs);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_toggle);
    auto* row = new QHBoxLayout();
    row->addWidget(m_openSettings);
    row->addStretch();
    layout->addLayout(row);
    // Calling refresh() here, rather than waiting for statusChanged, puts the switch back even
    // when the request left the status as it was.
    connect(m_toggle, &SettingsToggle::toggled, this, [this](bool on) {
        if (on)
            m_controller.registerItem();
        else
            m_controller.unregisterItem();
        // The switch shows what the desktop reports back.
        refresh();
    });
    connect(m_openSettings, &QPushButton::clicked, this, [this] { m_controller.service().openSystemSettings(); });
    connect(&m_controller, &LoginItemController::statusChanged, this, &LoginItemSettingsControls::refresh);
    refresh();
}

QString LoginItemSettingsControls::caption(LoginItemController::Status status)
{
    using Status = LoginItemController::Status;
    switch (status) {
    case Status::enabled:
        return u"Lumvale will start automatically when you log in."_qs;
    case Status::requiresApproval:
        return u"Waiting for your desktop to allow Lumvale at login."_qs;
    case Status::notRegistered:
        return u"Lumvale won't auto-start at login."_qs;
    case Status::notFound:
        return u"Lumvale is running from its build folder or a temporary location; install it to open it at login."_qs;
    // Leaves the switch for the fallback sentence below. With no default label, the compiler can
    // warn when a new status has no case.
    case Status::unknown:
        break;
    }
    return u"Status unknown — check your desktop's startup applications."_qs;
}

void LoginItemSettingsControls::refresh()
{
    const LoginItemController::Status status = m_controller.status();
    // Only enabled counts as on: while approval is pending the switch shows off, and the caption
    // and the button explain what is left to do.
    m_toggle->showChecked(status == LoginItemController::Status::enabled);
    m_toggle->setCaption(caption(status));
    m_openSettings->setVisible(status == LoginItemController::Status::requiresApproval);
}

} // namespace lv
