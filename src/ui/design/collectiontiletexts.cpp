#include "ui/design/collectiontiletexts.h"

#include "ui/design/counttexts.h"

#include <QStringList>

namespace lv {

namespace {

using Kind = PhotoCollectionDescriptor::Kind;

std::optional<QString> previewPhrase(CoverTileContent::Kind content)
{
    switch (content) {
    case CoverTileContent::Kind::idle:
    case CoverTileContent::Kind::loading:
        return QStringLiteral("Loading preview");
    case CoverTileContent::Kind::failed:
        return QStringLiteral("Couldn't load preview");
    case CoverTileContent::Kind::empty:
    case CoverTileContent::Kind::images:
        break;
    }
    // Covers that are empty or already shown add nothing to the label.
    return std::nullopt;
}

} // namespace

QString collectionTileTitle(const PhotoCollectionDescriptor& collection)
{
    if (!collection.title.isEmpty())
        return collection.title;
    return collection.kind == Kind::folder ? QStringLiteral("Untitled folder") : QStringLiteral("Untitled");
}

QString coverTileCaption(Kind kind, std::optional<qint64> photoCount, qint64 albumCount)
{
    switch (kind) {
    case Kind::album:
        // An album still being counted gets the blank line, while a counted one with no photos
        // says "0 photos".
        return photoCount ? photoCountText(*photoCount) : QStringLiteral(" ");
    case Kind::folder:
        // A folder leaves out its photos both while they are uncounted and when there are none,
        // unlike the spoken label, which does say a count of zero.
        if (!photoCount || *photoCount < 1)
            return albumCountText(albumCount);
        return albumCountText(albumCount) + QStringLiteral(" \u00B7 ") + photoCountText(*photoCount);
    case Kind::favorites:
    case Kind::sharedAlbum:
        break;
    }
    return QStringLiteral(" ");
}

QString collectionTileAccessibilityLabel(const PhotoCollectionDescriptor& collection, std::optional<qint64> photoCount,
                                         qint64 albumCount, bool isFullyExported, const CoverTileContent& content)
{
    const QString title = collectionTileTitle(collection);
    QStringList phrases;
    switch (collection.kind) {
    // A fully exported album "Trip" with 3 photos and its cover loading gives "Album, Trip, 3
    // photos, fully exported, Loading preview".
    case Kind::album:
        phrases << QStringLiteral("Album") << title;
        if (photoCount)
            phrases << photoCountText(*photoCount);
        if (isFullyExported)
            phrases << QStringLiteral("fully exported");
        if (const auto preview = previewPhrase(content.kind))
            phrases << *preview;
        break;
    case Kind::folder:
        phrases << QStringLiteral("Folder") << title << albumCountText(albumCount);
        if (photoCount)
            phrases << photoCountText(*photoCount);
        break;
    case Kind::favorites:
    case Kind::sharedAlbum:
        phrases << title;
        break;
    }
    return phrases.join(QStringLiteral(", "));
}

} // namespace lv
