/*
 * Follows two desktop settings over D-Bus and holds them as one value. Construction subscribes to
 * the change signal and then asks for each setting without waiting. Answers and signals both end
 * in apply(), which merges one setting into the current value and announces it only when the
 * result differs.
 */
#include "platform/system/portalaccessibilitysource.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace lv {

namespace {

// Read answers a variant that holds the setting's variant.
QVariant unwrapped(QVariant value)
{
    // A loop rather than a single step, so it copes with any depth of nesting, including a value
    // that is not wrapped at all.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

PortalAccessibilitySource::PortalAccessibilitySource(QDBusConnection connection, QObject* parent)
    : DesktopAccessibilitySource(parent)
    , m_connection(std::move(connection))
{
    if (!m_connection.isConnected())
        return;
    // The slot's argument types are looked up when connecting: an unregistered
    // QDBusVariant would leave every SettingChanged undelivered.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the reads, so a change made while they are under way still arrives as a
    // signal.
    m_connection.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                         QStringLiteral("SettingChanged"), this,
                         SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(QLatin1String(DesktopAccessibility::kInterfaceNamespace),
         QLatin1String(DesktopAccessibility::kAnimationsKey));
    read(QLatin1String(DesktopAccessibility::kA11yNamespace), QLatin1String(DesktopAccessibility::kHighContrastKey));
}

void PortalAccessibilitySource::settingChanged(const QString& settingNamespace, const QString& key,
                                               const QDBusVariant& value)
{
    apply(settingNamespace, key, unwrapped(value.variant()));
}

void PortalAccessibilitySource::read(const QString& settingNamespace, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Read"));
    call << settingNamespace << key;
    // The watcher is a child of this object, so an answer still pending at destruction never
    // reaches the lambda.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, settingNamespace, key](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // A failed read, for instance of a key the portal does not know, leaves the
                // setting as it was.
                if (!reply.isError())
                    apply(settingNamespace, key, unwrapped(reply.value().variant()));
            });
}

void PortalAccessibilitySource::apply(const QString& settingNamespace, const QString& key, const QVariant& value)
{
    // Compared as a whole, so a repeated value emits nothing.
    const DesktopAccessibility next = m_current.withSetting(settingNamespace, key, value);
    if (next == m_current)
        return;
    m_current = next;
    emit changed();
}

} // namespace lv
