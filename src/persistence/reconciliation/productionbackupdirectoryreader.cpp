/*
 * Lists backup folders and reads single entries through the system calls, throwing errors that
 * carry the path. Listed entries come back as full paths, ready to be passed to resourceValues.
 * The letter-case test instead answers false when a lookup fails for a reason it can't interpret.
 */
#include "persistence/reconciliation/productionbackupdirectoryreader.h"

#include "persistence/files/fileioservice.h"
#include "platform/fs/syscalls.h"
#include "platform/system/volumelimits.h"

#include <algorithm>

#include <cerrno>

#include <fcntl.h>

namespace lv {

QList<QString> ProductionBackupDirectoryReader::contentsOfDirectory(const QString& folder) const
{
    FileDescriptor descriptor;
    if (const int error = sys::openPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, descriptor))
        throw FileIOService::posixError(error, folder);
    QList<QString> names;
    const int error = sys::listFolder(descriptor.get(), [&](const QByteArray& name, quint64) {
        if (!name.startsWith('.'))
            names.append(sys::decodedPath(name));
    });
    if (error != 0)
        throw FileIOService::posixError(error, folder);
    // Plain code unit order, independent of the locale: "B" comes before "a".
    std::sort(names.begin(), names.end());
    // Keeps a folder given as "/" from producing "//name".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (QString& name : names)
        name.prepend(prefix);
    return names;
}

BackupDirectoryReading::ResourceValues ProductionBackupDirectoryReader::resourceValues(const QString& path) const
{
    struct stat status {};
    if (const int error = sys::statPath(path, false, status))
        throw FileIOService::posixError(error, path);
    ResourceValues values;
    values.isDirectory = S_ISDIR(status.st_mode);
    values.isRegularFile = S_ISREG(status.st_mode);
    values.isSymbolicLink = S_ISLNK(status.st_mode);
    // Whole seconds and nanoseconds become one double: 10 s and 500000000 ns give 10.5. For
    // present-day dates a double resolves about a quarter of a microsecond, so the last digits are
    // rounded.
    values.contentModificationDate =
        Date::fromUnixSeconds(static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9);
    values.fileSize = static_cast<qint64>(status.st_size);
    values.dateResolutionSeconds = VolumeLimits::of(path).dateResolutionSeconds;
    return values;
}

bool ProductionBackupDirectoryReader::volumeSupportsCaseSensitiveNames(const QString& folder) const
{
    QString path = folder;
    // Without this, "/a/Trip/" would have an empty last name and nothing to swap. A lone "/" is
    // kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    QString swapped = path;
    // Only the last name changes, "/Mnt/Trip2" becoming "/Mnt/tRIP2", so the parent folders are
    // still found as given.
    for (qsizetype i = nameStart; i < swapped.size(); ++i) {
        const QChar c = swapped.at(i);
        swapped[i] = c.isUpper() ? c.toLower() : c.toUpper();
    }
    struct stat original {};
    // A name without letters, such as "2024", is unchanged by the swap and proves nothing.
    if (swapped == path || sys::statPath(path, false, original) != 0)
        return false;
    struct stat other {};
    // ENOENT means the swapped name leads nowhere, so case matters here. Other errors leave the
    // question open.
    if (const int error = sys::statPath(swapped, false, other))
        return error == ENOENT;
    // Both names exist: a different device or inode shows two separate items, the same pair shows
    // one item under both spellings.
    return original.st_dev != other.st_dev || original.st_ino != other.st_ino;
}

} // namespace lv
