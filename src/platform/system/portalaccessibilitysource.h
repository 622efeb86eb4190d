#pragma once

#include "platform/system/desktopaccessibilitysource.h"

#include <QDBusConnection>
#include <QDBusVariant>

namespace lv {

// Reads the desktop's animation and high-contrast settings from the desktop Settings
// portal and follows its changes. The first answers arrive on later turns of the event
// loop; until then, and without a portal, every setting is off. The desktop has no
// reduce-transparency setting.
class PortalAccessibilitySource : public DesktopAccessibilitySource {
    Q_OBJECT

public:
    static constexpr auto kService = "org.freedesktop.portal.Desktop";
    static constexpr auto kPath = "/org/freedesktop/portal/desktop";
    static constexpr auto kInterface = "org.freedesktop.portal.Settings";

    explicit PortalAccessibilitySource(QDBusConnection connection = QDBusConnection::sessionBus(),
                                       QObject* parent = nullptr);

    DesktopAccessibility current() const override { return m_current; }

private slots:
    void settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& settingNamespace, const QString& key);
    void apply(const QString& settingNamespace, const QString& key, const QVariant& value);

    QDBusConnection m_connection;
    DesktopAccessibility m_current;
};

} // namespace lv
