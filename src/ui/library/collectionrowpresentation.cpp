/*
 * Turns a collection, its photo count and its export status into the values a sidebar row is drawn
 * from. Both make() functions fill the same CollectionRowPresentation and share the badge rules,
 * so folders and albums read alike; spokenText() later puts title and badge into words. Nothing
 * here is kept between calls.
 */
#include "ui/library/collectionrowpresentation.h"

#include "ui/design/counttexts.h"

namespace lv {

namespace {

constexpr int kIndentPerDepth = 8;

TimelineRowBadge countBadge(qint64 count)
{
    return {QString::number(count), {}, TimelineRowBadge::Tone::secondary, false};
}

// The check once every photo is exported, nothing exported yet the plain count, between the two the share.
TimelineRowBadge exportBadge(qint64 exported, qint64 total)
{
    // Tested first, so callers must keep a total of 0 away: it would earn the check with nothing
    // exported. With a total of 10, 10 or 12 exported give the check, 0 gives "10" and 3 gives
    // "3/10".
    if (exported >= total)
        return {{}, QStringLiteral("checkmark.circle.fill"), TimelineRowBadge::Tone::green, false};
    if (exported < 1)
        return countBadge(total);
    return {QStringLiteral("%1/%2").arg(std::min(exported, total)).arg(total), {}, TimelineRowBadge::Tone::orange,
            false};
}

QString rowAccessibilityId(const PhotoCollectionDescriptor& descriptor)
{
    return QStringLiteral("collection-row:") + descriptor.id;
}

} // namespace

CollectionRowPresentation CollectionRowPresentation::make(const PhotoCollectionDescriptor& descriptor,
                                                          std::optional<qint64> count, int depth,
                                                          const CollectionSidebarStatus::Value& status)
{
    CollectionRowPresentation row;
    switch (descriptor.kind) {
    case PhotoCollectionDescriptor::Kind::favorites:
        row.symbol = {QStringLiteral("heart.fill"), CollectionRowSymbol::Tone::pink};
        break;
    case PhotoCollectionDescriptor::Kind::sharedAlbum:
        row.symbol = {QStringLiteral("person.2.crop.square.stack"), CollectionRowSymbol::Tone::secondary};
        break;
    case PhotoCollectionDescriptor::Kind::album:
    case PhotoCollectionDescriptor::Kind::folder:
        row.symbol = {QStringLiteral("rectangle.stack"), CollectionRowSymbol::Tone::secondary};
        break;
    }
    row.title = descriptor.title.isEmpty() ? QStringLiteral("Untitled") : descriptor.title;
    row.tooltip = count ? descriptor.title + QStringLiteral(": ") + QString::number(*count) + QStringLiteral(" photos")
                        : descriptor.title;
    // An uncounted collection keeps the default badge. A share needs a placement as well as
    // photos, so before one exists the plain count shows whatever exportedCount holds.
    if (count)
        row.badge = *count > 0 && status.hasPlacement ? exportBadge(status.exportedCount, *count) : countBadge(*count);
    row.accessibilityId = rowAccessibilityId(descriptor);
    // An album two folders deep gets 2 * 8 = 16.
    row.indentation = depth * kIndentPerDepth;
    return row;
}

CollectionRowPresentation FolderRowPresentation::make(const PhotoCollectionDescriptor& descriptor, int depth,
                                                      qint64 albumCount, std::optional<qint64> photoCount,
                                                      const CollectionSidebarStatus::Value& status)
{
    CollectionRowPresentation row;
    row.symbol = {QStringLiteral("folder"), CollectionRowSymbol::Tone::secondary};
    row.title = descriptor.title.isEmpty() ? QStringLiteral("Untitled folder") : descriptor.title;
    row.tooltip = row.title + QStringLiteral(": ") + albumCountText(albumCount);
    // The photo part joins the tooltip once the count is known; the album count is there from the
    // start.
    if (photoCount)
        row.tooltip += QStringLiteral(" \u00b7 ") + photoCountText(*photoCount);
    // A folder with no photos or no albums takes the plain count, which keeps exportBadge() from
    // showing the check for a total of 0.
    if (photoCount)
        row.badge = *photoCount < 1 || albumCount < 1 ? countBadge(*photoCount)
                                                      : exportBadge(status.exportedCount, *photoCount);
    row.accessibilityId = rowAccessibilityId(descriptor);
    row.indentation = depth * kIndentPerDepth;
    return row;
}

QString CollectionRowPresentation::spokenText() const
{
    // The check badge has a symbol and no text, so the symbol decides the wording: "Alps, Fully
    // exported", "Alps, 3/10", or just "Alps" while there is no badge.
    const QString badgeText = badge.symbol.isEmpty() ? badge.text : QString::fromLatin1(kFullyExported);
    return badgeText.isEmpty() ? title : title + u", "_qs + badgeText;
}

} // namespace lv
