/*
 * Keeps settings in an INI file through QSettings and writes them out on each change instead of
 * leaving that to the event loop. Both setValue and removeValue update m_settings first, then
 * save, then emit valueChanged, so a listener that reads the key back sees the new state.
 */
#include "platform/core/settingsuserdefaults.h"

#include "platform/core/logger.h"
#include "platform/core/statefolder.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace lv {

namespace {

int syncFolder(const QString& folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    // errno is taken before close(), which may overwrite it.
    const int error = ::fsync(descriptor) == 0 ? 0 : errno;
    ::close(descriptor);
    return error;
}

} // namespace

SettingsUserDefaults::SettingsUserDefaults(QObject* parent)
    : SettingsUserDefaults(defaultFilePath(), parent)
{
}

// An empty folderSync selects the real fsync; another function can stand in for it.
SettingsUserDefaults::SettingsUserDefaults(const QString& filePath, QObject* parent, FolderSync folderSync)
    : UserDefaults(parent)
    , m_settings(filePath, QSettings::IniFormat)
    , m_folderSync(folderSync ? std::move(folderSync) : FolderSync(syncFolder))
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
        // removeValue saves and emits by itself, hence the return right after it.
        removeValue(key);
        return;
    }
    // Compared before the write, which replaces the old value. An equal write is still saved, only
    // not announced.
    const bool changed = !isSameValue(m_settings.value(key), value);
    m_settings.setValue(key, value);
    save();
    if (changed)
        emit valueChanged(key);
}

void SettingsUserDefaults::removeValue(const QString& key)
{
    if (!m_settings.contains(key))
        return;
    m_settings.remove(key);
    save();
    emit valueChanged(key);
}

QStringList SettingsUserDefaults::keys() const
{
    return m_settings.allKeys();
}

void SettingsUserDefaults::save()
{
    const QString folder = QFileInfo(m_settings.fileName()).path();
    // Asked before sync(), which may create the folder and so hide that it is new.
    const bool isNewFolder = !QFileInfo(folder).isDir();
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
        return;
    int error = m_folderSync(folder);
    // A new folder's own entry lives in its parent, so that must reach the disk too.
    if (error == 0 && isNewFolder)
        error = m_folderSync(QFileInfo(folder).path());
    // A failed folder sync is only logged; the callers carry on and emit their signal.
    if (error != 0) {
        static Logger logger(QStringLiteral("UserDefaults"));
        logger.error("Could not sync the settings folder %{private,mask.hash}s: errno %{public}d", folder, error);
    }
}

} // namespace lv
