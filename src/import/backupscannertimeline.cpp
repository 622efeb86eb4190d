/*
 * Walks a backup laid out as year folder, month folder, files, with an optional "videos" folder
 * inside a month, and returns one flat list of the files found. scanTimeline picks folders by
 * name, and scanFiles turns the regular files of one folder into ScannedFile entries. Disk access
 * goes through the reader passed in, and its errors surface as BackupScanReadError with the path
 * concerned, so one unreadable item ends the scan rather than leaving a partial list. A missing
 * "videos" folder is the exception and is simply passed over.
 */
#include "import/backupscanner.h"

#include "model/records/originalcompanionnames.h"
#include "persistence/reconciliation/backupscanreaderror.h"
#include "platform/core/logger.h"
#include "platform/core/pathnames.h"

#include <cerrno>

namespace lv {

namespace {

// Relaxed order is enough because the flag only asks for a stop; no other data is read on the
// strength of it.
void throwIfCancelled(const BackupScanner::CancelFlag& cancelled)
{
    if (cancelled.load(std::memory_order_relaxed))
        throw CancellationError();
}

QString child(const QString& folder, QLatin1StringView name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// ASCII digits only: the platform's integer parser would take "+5" or " 5".
std::optional<int> asciiNumber(QStringView name, qsizetype length, int lowest, int highest)
{
    // The exact length also bounds the number built below: with the lengths 4 and 2 used here it
    // cannot overflow, and "7" is no month while "07" is.
    if (name.size() != length)
        return std::nullopt;
    int value = 0;
    for (const QChar c : name) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// A reader's failure as the scan reports it: the path with the failure's text.
template <class Read>
auto asScanError(const QString& path, Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const BackupScanReadError&) {
        // Already a scan error, so it goes on unchanged with its own path, text and reason.
        throw;
    } catch (const Error& error) {
        throw BackupScanReadError(path, error.description());
    }
}


} // namespace

const Logger& BackupScanner::logger()
{
    static const Logger scannerLogger(QStringLiteral("BackupScanner"));
    return scannerLogger;
}

QList<BackupScanner::ScannedFile> BackupScanner::scanTimeline(const QString& root, const BackupDirectoryReading& reader,
                                                              const CancelFlag& cancelled)
{
    QList<ScannedFile> files;
    for (const QString& yearFolder : listing(root, reader)) {
        throwIfCancelled(cancelled);
        const std::optional<int> year = yearFromFolderName(lastPathComponent(yearFolder));
        // The name is tested first, so an unrelated entry in the root costs no status read and
        // cannot fail the scan. A plain file named like a year is skipped.
        if (!year || !isDirectory(yearFolder, reader))
            continue;
        for (const QString& monthFolder : listing(yearFolder, reader)) {
            throwIfCancelled(cancelled);
            const std::optional<int> month = monthFromFolderName(lastPathComponent(monthFolder));
            if (!month || !isDirectory(monthFolder, reader))
                continue;
            scanFiles(monthFolder, *year, *month, std::nullopt, files, reader, cancelled);
            // scanFiles polls only before each entry, so a cancel during the last one is caught
            // here, before the "videos" folder is touched.
            throwIfCancelled(cancelled);
            const QString videos = child(monthFolder, QLatin1StringView("videos"));
            if (directoryExists(videos, reader))
                scanFiles(videos, *year, *month, QStringLiteral("videos"), files, reader, cancelled);
        }
    }
    logger().info("Scanned %ld files in backup folder", files.size());
    return files;
}

// Reads one level only. Subfolders are dropped by the regular-file test, which is why "videos"
// needs its own call from scanTimeline and is not counted twice.
void BackupScanner::scanFiles(const QString& folder, int year, int month, const std::optional<QString>& subfolder,
                              QList<ScannedFile>& into, const BackupDirectoryReading& reader,
                              const CancelFlag& cancelled)
{
    for (const QString& path : listing(folder, reader)) {
        throwIfCancelled(cancelled);
        const BackupDirectoryReading::ResourceValues values = itemValues(path, reader);
        // An unknown type is an error, not a skip: leaving the entry out would make the backup
        // look as if it lacked that file.
        if (!values.isRegularFile)
            throw BackupScanReadError(path, QStringLiteral("File type is unavailable"));
        if (*values.isRegularFile)
            into.append(scannedFile(path, year, month, subfolder, values));
    }
}

BackupScanner::ScannedFile BackupScanner::scannedFile(const QString& path, int year, int month,
                                                      const std::optional<QString>& subfolder,
                                                      const BackupDirectoryReading::ResourceValues& values)
{
    ScannedFile file;
    file.url = path;
    file.year = year;
    file.month = month;
    file.filename = lastPathComponent(path);
    const QString extension = pathExtension(file.filename);
    const QString stem = deletingPathExtension(file.filename);
    const QString base = splitCollisionSuffix(stem).base;
    // A base shorter than the stem means a suffix was split off, so comparing lengths is enough.
    file.hasCollisionSuffix = base.size() != stem.size();
    // The extension keeps its case here but is lowercased in fileExtension: base "IMG" with "JPG"
    // gives "IMG.JPG" and "jpg".
    file.baseFilename = extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
    file.fileExtension = extension.toLower();
    // Date and size come from one status call: both or neither.
    if (values.contentModificationDate && values.fileSize) {
        file.modificationDate = values.contentModificationDate;
        file.dateResolutionSeconds = values.dateResolutionSeconds;
        file.fileSize = static_cast<quint64>(*values.fileSize);
    }
    file.subfolder = subfolder;
    return file;
}

std::optional<int> BackupScanner::yearFromFolderName(QStringView name)
{
    return asciiNumber(name, 4, 1900, 2100);
}

std::optional<int> BackupScanner::monthFromFolderName(QStringView name)
{
    return asciiNumber(name, 2, 1, 12);
}

// Only "not found" counts as absence. Other read errors throw, and so does an item that exists but
// is not known to be a directory.
bool BackupScanner::directoryExists(const QString& path, const BackupDirectoryReading& reader)
{
    BackupDirectoryReading::ResourceValues values;
    try {
        // The reader is called directly because itemValues would turn the error into a
        // BackupScanReadError built from path and text, and the ENOENT test below needs the
        // original error.
        values = reader.resourceValues(path);
    } catch (const Error& error) {
        if (isFileNotFound(error))
            return false;
        throw BackupScanReadError(path, error.description());
    }
    if (!values.isDirectory || !*values.isDirectory)
        throw BackupScanReadError(path, QStringLiteral("Expected a directory"),
                                  BackupScanReadError::Reason::notAFolder);
    return true;
}

bool BackupScanner::isFileNotFound(const Error& error)
{
    return error.isPosix(ENOENT);
}

bool BackupScanner::isDirectory(const QString& path, const BackupDirectoryReading& reader)
{
    const BackupDirectoryReading::ResourceValues values = itemValues(path, reader);
    // False is kept for items known to be something else; an undetermined type throws, so a year
    // or month is not silently left out.
    if (!values.isDirectory)
        throw BackupScanReadError(path, QStringLiteral("Expected a directory"));
    return *values.isDirectory;
}

BackupDirectoryReading::ResourceValues BackupScanner::itemValues(const QString& path,
                                                               const BackupDirectoryReading& reader)
{
    return asScanError(path, [&] { return reader.resourceValues(path); });
}

QList<QString> BackupScanner::listing(const QString& folder, const BackupDirectoryReading& reader)
{
    return asScanError(folder, [&] { return reader.contentsOfDirectory(folder); });
}

} // namespace lv
