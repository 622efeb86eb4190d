#pragma once

#include "platform/core/userdefaults.h"

#include <QSettings>

namespace lv {

// INI file under $XDG_CONFIG_HOME/com.lumvale.app/ (default ~/.config).
class SettingsUserDefaults : public UserDefaults {
    Q_OBJECT
public:
    explicit SettingsUserDefaults(QObject* parent = nullptr);
    explicit SettingsUserDefaults(const QString& filePath, QObject* parent = nullptr);

    static QString defaultFilePath();

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void removeValue(const QString& key) override;
    QStringList keys() const override;

private:
    QSettings m_settings;
};

} // namespace lv
