#include "app/systemloginitemservice.h"

#include "platform/core/error.h"
#include "platform/fs/syscalls.h"

#include <QDir>

namespace lv {

SystemLoginItemService::SystemLoginItemService(XdgAutostartEntry entry, ExecutableLocator executable)
    : m_entry(std::move(entry))
    , m_executable(std::move(executable))
{
}

std::optional<QString> SystemLoginItemService::runningExecutable()
{
    QString target;
    if (sys::canonicalPath(QStringLiteral("/proc/self/exe"), target) != 0)
        return std::nullopt;
    return nameableExecutable(target, QDir::tempPath());
}

std::optional<QString> SystemLoginItemService::nameableExecutable(const QString& linkTarget,
                                                                  const QString& temporaryFolder)
{
    if (linkTarget.isEmpty() || linkTarget.endsWith(QLatin1String(" (deleted)")))
        return std::nullopt;
    const QString temporary = QDir::cleanPath(temporaryFolder) + u'/';
    if (QDir::cleanPath(linkTarget).startsWith(temporary))
        return std::nullopt;
    return linkTarget;
}

LoginItemService::Status SystemLoginItemService::status() const
{
    const std::optional<QString> executable = m_executable();
    if (!executable)
        return Status::notFound;
    std::optional<XdgAutostartEntry::Contents> contents;
    try {
        contents = m_entry.read();
    } catch (const Error&) {
        return Status::unrecognized;
    }
    if (!contents || contents->hidden || !contents->autostartEnabled)
        return Status::notRegistered;
    return contents->program == executable ? Status::enabled : Status::unrecognized;
}

void SystemLoginItemService::registerItem()
{
    const std::optional<QString> executable = m_executable();
    if (!executable)
        throw Error::posix(ENOENT, QStringLiteral("The running program can no longer be found."));
    m_entry.write(*executable, QStringLiteral("Lumvale"), QStringLiteral("com.lumvale.app"));
}

void SystemLoginItemService::unregisterItem()
{
    m_entry.remove();
}

} // namespace lv
