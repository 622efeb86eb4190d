#pragma once

#include "platform/core/userdefaults.h"

#include <QSettings>

#include <functional>

namespace lv {

// INI file under $XDG_CONFIG_HOME/com.lumvale.app/ (default ~/.config). Every
// save is durable: QSettings syncs the file it renames into place, and the folder
// holding it is synced after (with its parent when the save made the folder).
class SettingsUserDefaults : public UserDefaults {
    Q_OBJECT
public:
    // fsync(2) of a folder; 0 or an errno value.
    using FolderSync = std::function<int(const QString& folder)>;

    explicit SettingsUserDefaults(QObject* parent = nullptr);
    explicit SettingsUserDefaults(const QString& filePath, QObject* parent = nullptr, FolderSync folderSync = {});

    static QString defaultFilePath();

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void removeValue(const QString& key) override;
    QStringList keys() const override;

private:
    void save();

    QSettings m_settings;
    FolderSync m_folderSync;
};

} // namespace lv
