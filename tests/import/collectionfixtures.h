/*
 * Builds the input of the collection import tests: scanned folders from short text lines,
 * descriptors of albums and library folders, and a placement resolver whose clock always gives the
 * same date.
 */
#pragma once

#include "import/collectionbackupplanner.h"
#include "records/exportplacementresolver.h"

namespace lv::test {

// Scanned collection folders written as "Albums/Trips/Rome: a.jpg b.mov",
// files of 10 bytes.
inline ScannedCollectionDirectory directoryOf(const QString& line)
{
    // A line without a colon, such as "Albums", has one half only; value(1) below then gives an
    // empty string and the folder gets no files.
    const QStringList halves = line.split(u':');
    QStringList components = halves[0].split(u'/');
    // Braced initializers run from left to right, so takeFirst() has removed the root before the
    // rest is copied: Albums/Trips/Rome gives the root Albums and the components Trips and Rome.
    // The first part has to be a known root, since the optional is dereferenced.
    ScannedCollectionDirectory directory{*ScannedCollectionDirectory::fromRawValue(components.takeFirst()), components,
                                         {}};
    const QString folder = u"/backup/"_qs + CollectionBackupPlanner::collectionPath(directory.root, components);
    for (const QString& name : halves.value(1).split(u' ', Qt::SkipEmptyParts)) {
        BackupDirectoryReading::ResourceValues values;
        values.contentModificationDate = Date(0);
        values.fileSize = 10;
        directory.files.append(BackupScanner::collectionFile(folder + name, values));
    }
    return directory;
}

inline QList<ScannedCollectionDirectory> directoriesOf(const QStringList& lines)
{
    QList<ScannedCollectionDirectory> directories;
    for (const QString& line : lines)
        directories.append(directoryOf(line));
    return directories;
}

inline PhotoCollectionDescriptor album(const QString& id, const QString& title, const QStringList& folders = {})
{
    return {u"album-"_qs + id, id, title, PhotoCollectionDescriptor::Kind::album, folders, {}};
}

inline PhotoCollectionDescriptor sharedAlbum(const QString& id, const QString& title)
{
    return {u"shared-"_qs + id, id, title, PhotoCollectionDescriptor::Kind::sharedAlbum, {}, {}};
}

// A library folder holding the nodes; its own path is `folders`.
inline PhotoCollectionDescriptor folder(const QString& title, QList<PhotoCollectionDescriptor> children,
                                        const QStringList& folders = {})
{
    return {u"folder-"_qs + title, u"f-"_qs + title, title, PhotoCollectionDescriptor::Kind::folder, folders,
            std::move(children)};
}

inline ExportPlacementResolver fixedResolver()
{
    return ExportPlacementResolver([] { return Date(100); });
}

} // namespace lv::test
