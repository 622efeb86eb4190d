/*
 * Walks the Collections folder of a backup and lists its folders with the files in them, for later
 * matching against the photo library. scanCollections takes the known root folders in order and
 * hands each existing one to scanCollectionFolder, which recurses and appends one entry per folder
 * to a shared list. Missing folders and symbolic links are skipped, while unreadable or unexpected
 * items abort the scan with BackupScanReadError. The cancel flag is tested at every folder and
 * item, so a long scan can stop midway.
 */
#include "import/backupscanner.h"

#include "import/scannedcollections.h"
#include "model/coding/rawvaluenames.h"
#include "persistence/reconciliation/backupscanreaderror.h"
#include "platform/core/logger.h"
#include "platform/core/pathnames.h"
#include "platform/core/text.h"

#include <algorithm>

namespace lv {

namespace {

// Counted in components below a root folder such as Albums, which itself has none. A folder with
// 32 components is still read; one with 33 makes the scan throw.
constexpr int kDepthLimit = 32;

// The same table turns a root into its folder name and a raw string back into a root, so changing
// a name here changes both the folder looked for and the values understood.
constexpr RawValueNames<CollectionRoot, 3> kRootNames(
    {QLatin1String("Favorites"), QLatin1String("Albums"), QLatin1String("Shared Albums")});

// Relaxed order is enough because the flag carries no other data with it; a thread that sees it
// late merely stops a little later.
void throwIfCancelled(const BackupScanner::CancelFlag& cancelled)
{
    if (cancelled.load(std::memory_order_relaxed))
        throw CancellationError();
}

// A folder that already ends in a slash gets no second one: "/" and "Collections" give
// "/Collections".
QString childPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool precedes(const QString& lhs, const QString& rhs)
{
    return compareUnicodeScalars(lhs, rhs) < 0;
}

} // namespace

QString ScannedCollectionDirectory::rawValue(Root root)
{
    return kRootNames.name(root);
}

std::optional<ScannedCollectionDirectory::Root> ScannedCollectionDirectory::fromRawValue(QStringView raw)
{
    return kRootNames.value(raw);
}

const QList<ScannedCollectionDirectory::Root>& ScannedCollectionDirectory::allRoots()
{
    static const QList<Root> roots = kRootNames.allCases();
    return roots;
}

ScannedCollections BackupScanner::scanCollections(const QString& root, const BackupDirectoryReading& reader,
                                                  const CancelFlag& cancelled)
{
    throwIfCancelled(cancelled);
    ScannedCollections scanned;
    const QString collections = childPath(root, QStringLiteral("Collections"));
    // A backup without this folder is not an error. The result has no directories, and its case
    // sensitivity keeps the default since there is no folder to ask about.
    if (!existingDirectoryValues(collections, reader))
        return scanned;
    for (const CollectionRoot collectionRoot : ScannedCollectionDirectory::allRoots()) {
        throwIfCancelled(cancelled);
        const QString folder = childPath(collections, ScannedCollectionDirectory::rawValue(collectionRoot));
        if (existingDirectoryValues(folder, reader))
            scanCollectionFolder(folder, collectionRoot, {}, scanned.directories, reader, cancelled);
    }
    qsizetype files = 0;
    for (const ScannedCollectionDirectory& directory : scanned.directories)
        files += directory.files.size();
    logger().info("Scanned %ld files in %ld collection folders in backup folder", files, scanned.directories.size());
    scanned.isCaseSensitiveVolume = reader.volumeSupportsCaseSensitiveNames(collections);
    return scanned;
}

// Separates absent from broken. A folder that does not exist or is a link gives nullopt and is
// passed over; another read error, or an item that is not a directory, throws so that the scan
// does not look complete when it is not.
std::optional<BackupDirectoryReading::ResourceValues> BackupScanner::existingDirectoryValues(
    const QString& folder, const BackupDirectoryReading& reader)
{
    BackupDirectoryReading::ResourceValues values;
    try {
        values = reader.resourceValues(folder);
    } catch (const Error& error) {
        if (isFileNotFound(error))
            return std::nullopt;
        throw BackupScanReadError(folder, error.description());
    }
    // Tested before isDirectory, so a link is treated as absent even if it is also reported as a
    // directory.
    if (values.isSymbolicLink.value_or(false))
        return std::nullopt;
    if (values.isDirectory.value_or(false))
        return values;
    throw BackupScanReadError(folder, QStringLiteral("Expected a directory"),
                                  BackupScanReadError::Reason::notAFolder);
}

void BackupScanner::scanCollectionFolder(const QString& folder, CollectionRoot root, const QStringList& components,
                                         QList<ScannedCollectionDirectory>& into, const BackupDirectoryReading& reader,
                                         const CancelFlag& cancelled)
{
    throwIfCancelled(cancelled);
    // Tested before the folder is listed, so the recursion is bounded whatever the tree looks
    // like.
    if (components.size() > kDepthLimit) {
        throw BackupScanReadError(folder,
                                  QStringLiteral("Folders are nested more than %1 levels deep").arg(kDepthLimit),
                                  BackupScanReadError::Reason::nestedTooDeep);
    }
    // An entry is appended even when the folder has no files, so empty folders also reach the
    // planner.
    ScannedCollectionDirectory directory{root, components, {}};
    QStringList subfolders;
    for (const QString& path : listing(folder, reader)) {
        throwIfCancelled(cancelled);
        const BackupDirectoryReading::ResourceValues values = itemValues(path, reader);
        if (values.isSymbolicLink.value_or(false))
            continue;
        // Without both answers the item could be a file that would go missing unnoticed, so the
        // scan fails instead of guessing.
        if (!values.isRegularFile || !values.isDirectory)
            throw BackupScanReadError(path, QStringLiteral("File type is unavailable"));
        // An item that is neither a regular file nor a directory, such as a socket, falls through
        // both branches and is left out.
        if (*values.isRegularFile)
            directory.files.append(collectionFile(path, values));
        else if (*values.isDirectory)
            subfolders.append(path);
    }
    // Sorted by name so that the result does not depend on the order in which the reader lists
    // items.
    std::stable_sort(directory.files.begin(), directory.files.end(),
                     [](const ScannedFile& lhs, const ScannedFile& rhs) { return precedes(lhs.filename, rhs.filename); });
    // Appended before the recursion, so a parent precedes its subfolders in the list. The
    // moved-from directory must not be read below this point.
    into.append(std::move(directory));
    std::stable_sort(subfolders.begin(), subfolders.end(), [](const QString& lhs, const QString& rhs) {
        return precedes(lastPathComponent(lhs), lastPathComponent(rhs));
    });
    // Each level adds one component: Trips inside Albums has {Trips}, and 2023 inside that has
    // {Trips, 2023}.
    for (const QString& subfolder : subfolders)
        scanCollectionFolder(subfolder, root, components + QStringList{lastPathComponent(subfolder)}, into, reader,
                             cancelled);
}

BackupScanner::ScannedFile BackupScanner::collectionFile(const QString& path,
                                                         const BackupDirectoryReading::ResourceValues& values)
{
    return scannedFile(path, 0, 0, std::nullopt, values);
}

} // namespace lv
