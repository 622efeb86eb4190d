/*
 * Builds a photo library on disk from short asset descriptions, with generated files as the
 * resources. add() and addAll() turn each AssetSpec into a NewAsset through newAsset(), which
 * makes the fixture files and passes their paths to the writer; open() then opens the library in
 * the same folder. Library and fixtures share one temporary root, so both go away with the
 * builder.
 */
#include "support/librarybuilder.h"

#include <QFile>
#include <QImage>

namespace lv::test {

// The members must stay declared in the order root, folder, writer: the folder's path comes from
// the root, and the writer is created in that folder.
LibraryBuilder::LibraryBuilder()
    : m_folder(m_root.filePath(QStringLiteral("Photo Library")))
    , m_writer(LibraryWriter::create(m_folder))
{
}

QString LibraryBuilder::scratchPath(const QString& name) const
{
    return m_root.filePath(name);
}

QString LibraryBuilder::jpegFile(QSize size)
{
    // The size is the cache key: 8 by 6 gives fixture-8x6.jpg, and a second asset of that size
    // uses the same file.
    const QString path = scratchPath(QStringLiteral("fixture-%1x%2.jpg").arg(size.width()).arg(size.height()));
    if (!QFile::exists(path)) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 120, 40));
        image.save(path, "JPEG");
    }
    return path;
}

QString LibraryBuilder::fileWithBytes(const QString& name, const QByteArray& bytes) const
{
    const QString path = scratchPath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

NewAsset LibraryBuilder::newAsset(const AssetSpec& spec)
{
    NewAsset asset;
    asset.creationDate = spec.creationDate;
    asset.mediaType = spec.mediaType;
    asset.pixelWidth = spec.size.width();
    asset.pixelHeight = spec.size.height();
    asset.isFavorite = spec.favorite;
    asset.isHidden = spec.hidden;
    asset.sourceType = spec.source;
    const bool video = spec.mediaType == AssetMediaType::video;
    asset.duration = video ? 1.5 : 0;
    asset.uniformTypeIdentifier = video ? QStringLiteral("com.apple.quicktime-movie") : QStringLiteral("public.jpeg");
    // The bytes are plain text, so a test that decodes video needs another fixture. The file is
    // rewritten with the same content for each asset, photos included.
    const QString movie = fileWithBytes(QStringLiteral("fixture.mov"), QByteArray("not really a movie"));
    // A paired video is QuickTime although its asset is an image, so the type depends on the
    // resource as well as on the asset.
    const auto resource = [&](AssetResourceType type, const QString& path, const QString& name) {
        return NewResource{type, path, name, video || type == AssetResourceType::pairedVideo
                                                 ? QStringLiteral("com.apple.quicktime-movie")
                                                 : QStringLiteral("public.jpeg"),
                           spec.availability};
    };
    asset.resources.append(video ? resource(AssetResourceType::video, movie, spec.stem + QStringLiteral(".MOV"))
                                 : resource(AssetResourceType::photo, jpegFile(spec.size), spec.stem + QStringLiteral(".JPG")));
    if (spec.livePhoto) {
        asset.mediaSubtypes |= AssetMediaSubtype::photoLive;
        asset.resources.append(resource(AssetResourceType::pairedVideo, movie, spec.stem + QStringLiteral(".MOV")));
    }
    // An edit is added beside the original resource, not in its place.
    if (spec.edited && video)
        asset.resources.append(resource(AssetResourceType::fullSizeVideo, movie, QStringLiteral("FullSizeRender.mov")));
    else if (spec.edited)
        asset.resources.append(resource(AssetResourceType::fullSizePhoto, jpegFile(spec.size), QStringLiteral("FullSizeRender.jpg")));
    return asset;
}

QString LibraryBuilder::add(const AssetSpec& spec)
{
    return m_writer.addAsset(newAsset(spec));
}

QStringList LibraryBuilder::addAll(const QList<AssetSpec>& specs)
{
    QList<NewAsset> assets;
    for (const AssetSpec& spec : specs)
        assets.append(newAsset(spec));
    return m_writer.addAssets(assets);
}

std::shared_ptr<PhotoLibrary> LibraryBuilder::open() const
{
    return PhotoLibrary::open(m_folder);
}

} // namespace lv::test
