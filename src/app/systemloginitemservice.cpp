/*
 * Registers, removes and reports the autostart entry that starts this program at login. The
 * executable comes from a callable that status() and registerItem() ask each time, so a program
 * that can no longer be named is noticed before an entry is judged or written. Registration writes
 * the executable and, when one was given, the library argument with its folder. Status reads the
 * entry back and compares those same two parts.
 */
#include "app/systemloginitemservice.h"

#include "app/programdocuments.h"
#include "platform/core/error.h"
#include "platform/fs/syscalls.h"
#include "platform/system/pathcontainment.h"

#include <QDir>

namespace lv {

SystemLoginItemService::SystemLoginItemService(XdgAutostartEntry entry, ExecutableLocator executable,
                                               std::optional<QString> library)
    : m_entry(std::move(entry))
    , m_executable(std::move(executable))
    , m_library(std::move(library))
{
}

std::optional<QString> SystemLoginItemService::runningExecutable()
{
    QString target;
    if (sys::canonicalPath(QStringLiteral("/proc/self/exe"), target) != 0)
        return std::nullopt;
    return nameableExecutable(target, QDir::tempPath(), ProgramDocuments::buildLayout().buildFolder);
}

std::optional<QString> SystemLoginItemService::nameableExecutable(const QString& linkTarget,
                                                                  const QString& temporaryFolder,
                                                                  const QString& buildFolder)
{
    if (linkTarget.isEmpty() || linkTarget.endsWith(QLatin1String(" (deleted)")))
        return std::nullopt;
    const QString program = QDir::cleanPath(linkTarget);
    // A build is rebuilt and removed; an installed copy stays where the entry names it.
    for (const QString& passing : {temporaryFolder, buildFolder}) {
        // An empty folder names no place to exclude. Both sides are cleaned first, so
        // "/tmp/a/../b" is compared as "/tmp/b".
        if (!passing.isEmpty() && isPathInside(program, QDir::cleanPath(passing)))
            return std::nullopt;
    }
    return linkTarget;
}

std::optional<QString> SystemLoginItemService::libraryArgument(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QLatin1String(kPhotoLibraryArgument));
    // As the last word the argument has no folder after it: in a list of one, at is 0 and at + 1
    // equals the size.
    if (at < 0 || at + 1 == arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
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
        // A failed read does not show that no entry exists, so it is not reported as
        // notRegistered.
        return Status::unrecognized;
    }
    if (!contents || contents->hidden || !contents->autostartEnabled)
        return Status::notRegistered;
    // An entry of this program on another library is not this login item.
    const bool ours = contents->program == executable && libraryArgument(contents->arguments) == m_library;
    // With no library given, an entry without the argument matches too, and one naming a folder
    // does not.
    return ours ? Status::enabled : Status::unrecognized;
}

void SystemLoginItemService::registerItem()
{
    const std::optional<QString> executable = m_executable();
    if (!executable)
        throw Error::posix(ENOENT, QStringLiteral("The running program can no longer be found."));
    QStringList command{*executable};
    // libraryArgument() expects the folder directly after the argument, so status() depends on
    // this order.
    if (m_library)
        command << QLatin1String(kPhotoLibraryArgument) << *m_library;
    m_entry.write(command, QStringLiteral("Lumvale"), QStringLiteral("com.lumvale.app"));
}

void SystemLoginItemService::unregisterItem()
{
    m_entry.remove();
}

} // namespace lv
