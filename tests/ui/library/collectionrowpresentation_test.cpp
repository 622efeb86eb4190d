/*
 * Checks how sidebar rows for albums, folders and favorites turn a title, a photo count and an
 * export status into a badge, tooltip, symbol and spoken text. Small builders make the descriptors
 * and expected badges, and tables run the cases through the row functions. Everything is computed
 * from the arguments, so no library or widget is involved.
 */
#include "ui/library/collectionrowpresentation.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Kind = PhotoCollectionDescriptor::Kind;
using Tone = TimelineRowBadge::Tone;

// Derives the ids from the title: an album called Trip gets the local id L-Trip and the id
// album:L-Trip. Every kind but a folder gets the album prefix, shared albums included. Equal
// titles of the same kind therefore give equal ids.
PhotoCollectionDescriptor collection(Kind kind, const QString& title, QList<PhotoCollectionDescriptor> children = {})
{
    const QString local = QStringLiteral("L-") + title;
    const QString prefix = kind == Kind::folder ? QStringLiteral("folder:") : QStringLiteral("album:");
    return {prefix + local, local, title, kind, {title}, std::move(children)};
}

// A finished collection is shown by the symbol alone, with no text; the text badges below are the
// reverse.
TimelineRowBadge check()
{
    return {{}, QStringLiteral("checkmark.circle.fill"), Tone::green, false};
}

TimelineRowBadge text(const QString& text, Tone tone)
{
    return {text, {}, tone, false};
}

// The count decides first: without one there is no badge, whatever the status says. An exported
// number at or above the count gives the check mark, so 130 of 100 is still complete. Without a
// placement the exported number is ignored, and 100 of 100 shows as a plain 100. An empty album
// shows 0 and never a check mark, although 5 exported is more than it holds.
TEST(CollectionRowPresentationTest, TheBadgeFollowsTheCountAndTheExportStatusAndIsSpokenAfterTheTitle)
{
    const PhotoCollectionDescriptor album = collection(Kind::album, QStringLiteral("Trip"));
    const struct {
        const char* name;
        std::optional<qint64> count;
        CollectionSidebarStatus::Value status;
        TimelineRowBadge badge;
        QString spoken;
    } cases[] = {
        {"not counted yet", std::nullopt, {true, 100}, {}, u"Trip"_qs},
        {"all exported", 100, {true, 100}, check(), u"Trip, Fully exported"_qs},
        {"more exported than it holds", 100, {true, 130}, check(), u"Trip, Fully exported"_qs},
        {"partly exported", 100, {true, 40}, text(QStringLiteral("40/100"), Tone::orange), u"Trip, 40/100"_qs},
        {"nothing exported", 100, {true, 0}, text(QStringLiteral("100"), Tone::secondary), u"Trip, 100"_qs},
        {"no placement yet", 100, {false, 100}, text(QStringLiteral("100"), Tone::secondary), u"Trip, 100"_qs},
        {"no photos", 0, {true, 5}, text(QStringLiteral("0"), Tone::secondary), u"Trip, 0"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CollectionRowPresentation row = CollectionRowPresentation::make(album, c.count, 0, c.status);
        EXPECT_EQ(row.badge, c.badge);
        // The spoken text follows the badge: the title alone when there is none, words in place of
        // the check mark, otherwise the badge text after a comma.
        EXPECT_EQ(row.spokenText(), c.spoken);
    }
}

// Unlike an album, a folder ignores the placement flag.
TEST(CollectionRowPresentationTest, AFolderBadgeSumsItsAlbumsAndAlwaysHasAPlacement)
{
    const PhotoCollectionDescriptor folder = collection(Kind::folder, QStringLiteral("Travel"));
    const struct {
        const char* name;
        qint64 albums;
        std::optional<qint64> photos;
        qint64 exported;
        TimelineRowBadge badge;
    } cases[] = {
        {"not counted yet", 2, std::nullopt, 30, {}},
        {"all exported", 2, 30, 30, check()},
        {"partly exported", 2, 30, 12, text(QStringLiteral("12/30"), Tone::orange)},
        {"nothing exported", 2, 30, 0, text(QStringLiteral("30"), Tone::secondary)},
        {"no albums", 0, 0, 0, text(QStringLiteral("0"), Tone::secondary)},
        {"albums without photos", 2, 0, 0, text(QStringLiteral("0"), Tone::secondary)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case passes false for the placement, yet 12 exported of 30 still gives 12/30, where
        // an album row would show only 30.
        EXPECT_EQ(FolderRowPresentation::make(folder, 0, c.albums, c.photos, {false, c.exported}).badge, c.badge);
    }
}

TEST(CollectionRowPresentationTest, TitlesTooltipsSymbolsAndIndentation)
{
    // An empty title is replaced in the visible title only; the accessibility id keeps the
    // descriptor's own id. The third argument, 2, gives an indentation of 16.
    const CollectionRowPresentation untitled
        = CollectionRowPresentation::make(collection(Kind::album, QString()), 5, 2, {});
    EXPECT_EQ(untitled.title, QStringLiteral("Untitled"));
    EXPECT_EQ(untitled.tooltip, QStringLiteral(": 5 photos"));
    EXPECT_EQ(untitled.indentation, 16);
    EXPECT_EQ(untitled.accessibilityId, QStringLiteral("collection-row:album:L-"));
    EXPECT_EQ(untitled.symbol, (CollectionRowSymbol{QStringLiteral("rectangle.stack"), CollectionRowSymbol::Tone::secondary}));
    EXPECT_EQ(CollectionRowPresentation::make(collection(Kind::album, QStringLiteral("One")), 1, 0, {}).tooltip,
              QStringLiteral("One: 1 photos"));
    // While the count is unknown the tooltip is just the title, with no number that would have to
    // be corrected later.
    EXPECT_EQ(CollectionRowPresentation::make(collection(Kind::album, QStringLiteral("One")), std::nullopt, 0, {}).tooltip,
              QStringLiteral("One"));

    // Built directly, since the helper always fills in a local id and the favorites have none.
    PhotoCollectionDescriptor favorites{QStringLiteral("favorites"), std::nullopt, QStringLiteral("Favorites"),
                                        Kind::favorites, {}, {}};
    EXPECT_EQ(CollectionRowPresentation::make(favorites, 3, 0, {}).symbol,
              (CollectionRowSymbol{QStringLiteral("heart.fill"), CollectionRowSymbol::Tone::pink}));
    EXPECT_EQ(CollectionRowPresentation::make(collection(Kind::sharedAlbum, QStringLiteral("S")), 3, 0, {}).symbol.symbol,
              QStringLiteral("person.2.crop.square.stack"));

    // Folder tooltips choose singular or plural for each number, so one album with one photo reads
    // differently from three albums.
    const CollectionRowPresentation folder
        = FolderRowPresentation::make(collection(Kind::folder, QString()), 1, 1, 1, {true, 0});
    EXPECT_EQ(folder.title, QStringLiteral("Untitled folder"));
    EXPECT_EQ(folder.tooltip, QString::fromUtf8("Untitled folder: 1 album · 1 photo"));
    EXPECT_EQ(folder.symbol.symbol, QStringLiteral("folder"));
    // The number of albums is known even when the photos aren't counted yet, so only the photo
    // part is left out.
    EXPECT_EQ(FolderRowPresentation::make(collection(Kind::folder, QStringLiteral("T")), 0, 3, std::nullopt, {}).tooltip,
              QStringLiteral("T: 3 albums"));
}

} // namespace
} // namespace lv
