#include "platform/core/settingsuserdefaults.h"

#include "platform/core/statefolder.h"

#include <QDir>
#include <QFileInfo>

namespace lv {

SettingsUserDefaults::SettingsUserDefaults(QObject* parent)
    : SettingsUserDefaults(defaultFilePath(), parent)
{
}

SettingsUserDefaults::SettingsUserDefaults(const QString& filePath, QObject* parent)
    : UserDefaults(parent)
    , m_settings(filePath, QSettings::IniFormat)
{
}

QString SettingsUserDefaults::defaultFilePath()
{
    // A relative XDG path is invalid and must be ignored.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || QFileInfo(configHome).isRelative())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(configHome + QLatin1Char('/') + QLatin1StringView(kBundleIdentifier)
                           + QStringLiteral("/defaults.ini"));
}

QVariant SettingsUserDefaults::value(const QString& key) const
{
    return m_settings.value(key);
}

void SettingsUserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        removeValue(key);
        return;
    }
    const bool changed = !isSameValue(m_settings.value(key), value);
    m_settings.setValue(key, value);
    m_settings.sync();
    if (changed)
        emit valueChanged(key);
}

void SettingsUserDefaults::removeValue(const QString& key)
{
    if (!m_settings.contains(key))
        return;
    m_settings.remove(key);
    m_settings.sync();
    emit valueChanged(key);
}

QStringList SettingsUserDefaults::keys() const
{
    return m_settings.allKeys();
}

} // namespace lv
