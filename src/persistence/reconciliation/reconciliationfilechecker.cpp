/*
 * Lists destination folders and turns history records into checked paths below a root. Both
 * listing methods share listDirectory and wrap its errors as ReconciliationVerificationError,
 * except that fileNames reads ENOENT as an empty folder. The path methods test a record's text
 * before joining it, so a malformed record throws instead of yielding a path. They work on text
 * alone and don't touch the disk.
 */
#include "persistence/reconciliation/reconciliationfilechecker.h"

#include "persistence/reconciliation/reconciliationverificationerror.h"
#include "platform/fs/syscalls.h"

#include <cerrno>

#include <fcntl.h>

namespace lv {

namespace {

const QString kInvalidLocation = QStringLiteral("History contains an invalid file location");
const QString kInvalidMonth = QStringLiteral("History contains an invalid month");

// Throws the errno of a failed open or read, unwrapped, so callers can tell ENOENT apart.
QStringList listDirectory(const QString& path)
{
    FileDescriptor folder;
    if (const int error = sys::openPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder))
        throw Error::posix(error, {}, path);
    QStringList names;
    if (const int error = sys::listFolder(folder.get(), [&](const QByteArray& name, quint64) {
            names.append(sys::decodedPath(name));
        }))
        throw Error::posix(error, {}, path);
    return names;
}

// Accepts "2024/05/" but not "2024/05", "/2024/05/" or "2024/../". The closing slash is required
// because verifiedFolderPath appends the subfolder directly. Empty pieces are skipped, so
// "2024//05/" passes too.
bool isValidRelativePath(const QString& relativePath)
{
    if (relativePath.isEmpty() || !relativePath.endsWith(u'/') || relativePath.startsWith(u'/')
        || relativePath.contains(QChar(0)))
        return false;
    // Checked for every recorded file of a large history: no list of pieces is made.
    for (const QStringView piece : QStringTokenizer(relativePath, u'/', Qt::SkipEmptyParts)) {
        if (piece == u"." || piece == u"..")
            return false;
    }
    return true;
}

// A placement that yields no year and month fails as well as one outside years 1 to 9999 or months
// 1 to 12.
bool isValidMonth(const ExportPlacement& placement)
{
    const auto yearMonth = placement.timelineYearMonth();
    return yearMonth && yearMonth->year >= 1 && yearMonth->year <= 9999 && yearMonth->month >= 1
           && yearMonth->month <= 12;
}

} // namespace

QStringList ReconciliationFileChecker::contentsOfDirectory(const QString& path) const
{
    try {
        return listDirectory(path);
    } catch (const Error& error) {
        throw ReconciliationVerificationError(path, error.description());
    }
}

QSet<QString> ReconciliationFileChecker::fileNames(const QString& path) const
{
    try {
        const QStringList names = listDirectory(path);
        return QSet<QString>(names.begin(), names.end());
    } catch (const Error& error) {
        // A folder that is gone holds no files, so its recorded names count as missing and the
        // check goes on to the other folders.
        if (error.isPosix(ENOENT))
            return {};
        throw ReconciliationVerificationError(path, error.description());
    }
}

// Refuses what would leave the folder or cut the path short: a slash adds a level, ".." climbs,
// and system calls stop reading at a null character. Dots inside a name, as in "a..b", are fine.
bool ReconciliationFileChecker::isValidPathComponent(QStringView text)
{
    return !text.isEmpty() && text != u"." && text != u".." && !text.contains(u'/') && !text.contains(QChar(0));
}

QString ReconciliationFileChecker::verifiedFilePath(const QString& root, const ExportPlacement& placement,
                                                    const std::optional<QString>& subfolder,
                                                    const std::optional<QString>& filename)
{
    // Checked before the folder, so when both are invalid the file name's error is the one thrown.
    const QString& name = verifiedFileName(root, filename);
    return verifiedFolderPath(root, placement, subfolder) + name;
}

QString ReconciliationFileChecker::verifiedFolderPath(const QString& root, const ExportPlacement& placement,
                                                      const std::optional<QString>& subfolder)
{
    if (!isValidRelativePath(placement.relativePath) || (subfolder && !isValidPathComponent(*subfolder)))
        throw ReconciliationVerificationError(root, kInvalidLocation);
    // Only timeline placements have to carry a month; other kinds pass on their path alone.
    if (placement.kind == ExportPlacement::Kind::timeline && !isValidMonth(placement))
        throw ReconciliationVerificationError(root, kInvalidMonth);

    QString folder = placement.relativePath;
    if (subfolder)
        folder += *subfolder + u'/';
    QString base = root;
    if (!base.endsWith(u'/'))
        base += u'/';
    // Root "/backup", path "2024/05/" and subfolder "Trip" give "/backup/2024/05/Trip/". The slash
    // at the end lets verifiedFilePath add the name as it is.
    return base + folder;
}

// Returns a reference into the caller's optional, not a copy, so the result is valid only while
// that optional lives and keeps its value.
const QString& ReconciliationFileChecker::verifiedFileName(const QString& root, const std::optional<QString>& filename)
{
    if (!filename || !isValidPathComponent(*filename))
        throw ReconciliationVerificationError(root, kInvalidLocation);
    return *filename;
}

} // namespace lv
