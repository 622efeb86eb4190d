/*
 * Imports the media files directly inside one folder. Each file is inspected, the recognised ones
 * are grouped by name stem, and each group becomes one or more new assets. The writer then
 * receives all assets in one call, and the identifiers it returns can fill an album.
 */
#include "platform/photos/folderimporter.h"

#include "platform/core/error.h"
#include "platform/fs/syscalls.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/mediafileinspector.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace lv {

namespace {

struct Found {
    QString path;
    MediaFileFacts facts;
};

NewResource resourceOf(const Found& file, AssetResourceType type)
{
    NewResource resource;
    resource.type = type;
    resource.sourcePath = file.path;
    resource.uniformTypeIdentifier = file.facts.uniformTypeIdentifier;
    return resource;
}

NewAsset assetOf(const Found& file)
{
    NewAsset asset;
    asset.creationDate = file.facts.creationDate;
    asset.mediaType = file.facts.mediaType;
    asset.pixelWidth = file.facts.pixelWidth;
    asset.pixelHeight = file.facts.pixelHeight;
    asset.duration = file.facts.duration;
    asset.uniformTypeIdentifier = file.facts.uniformTypeIdentifier;
    asset.resources.append(resourceOf(
        file, file.facts.mediaType == AssetMediaType::video ? AssetResourceType::video : AssetResourceType::photo));
    return asset;
}

// One asset per file; a lone photo and a lone video of one stem pair up.
QList<NewAsset> assetsOfStem(const QList<Found>& files)
{
    QList<const Found*> photos;
    QList<const Found*> videos;
    // Everything that is not a video counts as a photo here.
    for (const Found& file : files)
        (file.facts.mediaType == AssetMediaType::video ? videos : photos).append(&file);
    // IMG_1.JPG with IMG_1.MOV gives one asset with two resources. Add IMG_1.PNG and there are two
    // photos, so the pairing is ambiguous and three separate assets result.
    if (photos.size() == 1 && videos.size() == 1) {
        // Date, size and duration come from the photo; the video adds only its resource.
        NewAsset live = assetOf(*photos.first());
        live.mediaSubtypes |= AssetMediaSubtype::photoLive;
        live.resources.append(resourceOf(*videos.first(), AssetResourceType::pairedVideo));
        return {live};
    }
    QList<NewAsset> assets;
    for (const Found& file : files)
        assets.append(assetOf(file));
    return assets;
}

} // namespace

FolderImporter::FolderImporter(LibraryWriter& writer)
    : m_writer(writer)
{
}

QStringList FolderImporter::importFolder(const QString& folder, bool albumPerFolder)
{
    struct stat status {};
    if (const int error = sys::statPath(folder, true, status))
        throw Error::posix(error, QStringLiteral("The folder to import cannot be read."), folder);
    if (!S_ISDIR(status.st_mode))
        throw Error::posix(ENOTDIR, QStringLiteral("The folder to import is not a folder."), folder);
    // Stems are case-folded, so IMG_1.JPG and img_1.mov meet under one key. The map is sorted, so
    // assets are added in stem order and not in order of date.
    QMap<QString, QList<Found>> byStem;
    // Lists files only; subfolders are not entered.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A file the inspector returns no facts for is left out without an error.
        if (std::optional<MediaFileFacts> facts = MediaFileInspector::inspect(entry.absoluteFilePath()))
            byStem[entry.completeBaseName().toCaseFolded()].append({entry.absoluteFilePath(), *facts});
    }
    QList<NewAsset> assets;
    for (const QList<Found>& files : std::as_const(byStem))
        assets += assetsOfStem(files);
    const QStringList ids = assets.isEmpty() ? QStringList() : m_writer.addAssets(assets);
    // The album is made even when no file was recognised, and then stays empty.
    if (albumPerFolder) {
        const QString album = m_writer.createAlbum(QFileInfo(folder).fileName());
        if (!ids.isEmpty())
            m_writer.addToAlbum(album, ids);
    }
    return ids;
}

} // namespace lv
