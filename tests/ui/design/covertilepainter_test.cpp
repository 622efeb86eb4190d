/*
 * Checks where a cover tile puts its parts and what it shows in each state, mostly through
 * CoverTilePainter::layout(), which gives the geometry without painting. The helpers build a tile
 * from its content and reduce a layout to the image index of each cell. The last test paints for
 * real and looks only at the state of the painter afterwards, not at the pixels.
 */
#include "ui/design/covertilepainter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Cell = CoverTilePainter::Cell;
using Cover = CoverTilePainter::Cover;

// The list repeats one image whose pixels are never set, so tests may rely on the count and on
// nothing in the picture.
QList<QImage> images(int count)
{
    return QList<QImage>(count, QImage(8, 8, QImage::Format_RGB32));
}

CoverTile tileWith(CoverTileContent content, CoverTileStyle style = CoverTileStyle::month)
{
    CoverTile tile;
    tile.style = style;
    tile.content = std::move(content);
    return tile;
}

// An unset element is a cell that shows a placeholder in place of an image.
QList<std::optional<qsizetype>> cellImages(const CoverTilePainter::Layout& layout)
{
    QList<std::optional<qsizetype>> held;
    for (const Cell& cell : layout.cells)
        held << cell.image;
    return held;
}

TEST(CoverTilePainterTest, TheMosaicHoldsUpToFourImagesAndPlaceholdersForTheRest)
{
    const QPointF origin(10, 20);
    const auto one = CoverTilePainter::layout({origin, QSizeF(300, 300)}, tileWith(CoverTileContent::withImages(images(1))));
    EXPECT_EQ(one.kind, Cover::mosaic);
    // A single image fills the whole cover, 180 by 180 for the month style, although the given
    // rectangle is 300 wide: the style sets the size and the rectangle only the origin.
    EXPECT_EQ(one.cells, (QList<Cell>{{QRectF(origin, QSizeF(180, 180)), 0}}));

    const auto two = CoverTilePainter::layout({origin, QSizeF(300, 300)}, tileWith(CoverTileContent::withImages(images(2))));
    // From two images on there are four cells, and those without an image stay as placeholders.
    EXPECT_EQ(cellImages(two), (QList<std::optional<qsizetype>>{0, 1, std::nullopt, std::nullopt}));
    // Two columns share 180 with a gap of 1, so a cell is (180 - 1) / 2 = 89.5 wide. The second
    // column starts at 10 + 89.5 + 1 = 100.5 and the second row at 20 + 89.5 + 1 = 110.5.
    EXPECT_EQ(two.cells[0].rect, QRectF(10, 20, 89.5, 89.5));
    EXPECT_EQ(two.cells[1].rect, QRectF(100.5, 20, 89.5, 89.5));
    EXPECT_EQ(two.cells[3].rect, QRectF(100.5, 110.5, 89.5, 89.5));

    const auto three = CoverTilePainter::layout({}, tileWith(CoverTileContent::withImages(images(3))));
    EXPECT_EQ(cellImages(three), (QList<std::optional<qsizetype>>{0, 1, 2, std::nullopt}));
    const auto six = CoverTilePainter::layout({}, tileWith(CoverTileContent::withImages(images(6)), CoverTileStyle::collection));
    EXPECT_EQ(cellImages(six), (QList<std::optional<qsizetype>>{0, 1, 2, 3}));
    // The collection cover is 144 wide: (144 - 1) / 2 = 71.5 for a cell, and 71.5 + 1 = 72.5 for
    // the start of the second column and row. The fifth and sixth images get no cell.
    EXPECT_EQ(six.cells[3].rect, QRectF(72.5, 72.5, 71.5, 71.5));
    EXPECT_TRUE(CoverTilePainter::layout({}, tileWith(CoverTileContent::withImages({}))).cells.isEmpty());
}

TEST(CoverTilePainterTest, EachStateShowsItsPlaceholder)
{
    struct Case {
        CoverTileContent content;
        Cover kind;
        QString symbol;
        QString tooltip;
    };
    for (const Case& c : {Case{CoverTileContent::idle(), Cover::loadingPlaceholder, {}, {}},
                          Case{CoverTileContent::loading(), Cover::loadingPlaceholder, {}, {}},
                          Case{CoverTileContent::empty(), Cover::emptySymbol, u"photo.on.rectangle.angled"_qs, {}},
                          Case{CoverTileContent::failed(), Cover::failedSymbol, u"exclamationmark.triangle"_qs,
                               u"Couldn't load preview"_qs}}) {
        const auto layout = CoverTilePainter::layout({}, tileWith(c.content));
        EXPECT_EQ(layout.kind, c.kind);
        EXPECT_EQ(layout.symbol, c.symbol);
        EXPECT_EQ(layout.tooltip, c.tooltip);
        EXPECT_TRUE(layout.cells.isEmpty());
        // The loading placeholder has no symbol, so there is no symbol rectangle to compare for
        // it.
        if (!c.symbol.isEmpty()) {
            EXPECT_EQ(layout.symbolRect.center(), layout.cover.center());
        }
    }
    const auto empty = CoverTilePainter::layout({}, tileWith(CoverTileContent::empty()));
    EXPECT_EQ(empty.symbolRect.size(), QSizeF(36, 36));
}

TEST(CoverTilePainterTest, AFolderShowsItsSymbolAndNeverCovers)
{
    // Four images are supplied on purpose: the folder flag has to win over content that would
    // otherwise make a full mosaic.
    CoverTile tile = tileWith(CoverTileContent::withImages(images(4)), CoverTileStyle::collection);
    tile.isFolder = true;
    const auto layout = CoverTilePainter::layout({}, tile);
    EXPECT_EQ(layout.kind, Cover::folderSymbol);
    EXPECT_EQ(layout.symbol, u"folder.fill"_qs);
    EXPECT_EQ(layout.symbolRect.size(), QSizeF(56, 56));
    EXPECT_TRUE(layout.cells.isEmpty());
}

TEST(CoverTilePainterTest, BadgeRingTitleAndCaptionFollowTheCover)
{
    CoverTile tile = tileWith(CoverTileContent::loading(), CoverTileStyle::collection);
    tile.isFullyExported = true;
    tile.isSelected = true;
    const auto layout = CoverTilePainter::layout({5, 5, 400, 400}, tile);
    // The badge is optional and is dereferenced below, so the test must stop here when it is
    // unset.
    ASSERT_TRUE(layout.badge);
    EXPECT_DOUBLE_EQ(layout.badge->right(), layout.cover.right() - 6);
    EXPECT_DOUBLE_EQ(layout.badge->top(), layout.cover.top() + 6);
    EXPECT_TRUE(layout.ring);
    EXPECT_EQ(layout.cover, QRectF(5, 5, 144, 144));
    EXPECT_DOUBLE_EQ(layout.title.top(), layout.cover.bottom() + 6);
    EXPECT_DOUBLE_EQ(layout.caption.top(), layout.title.bottom() + 6);
    EXPECT_DOUBLE_EQ(layout.title.width(), 144);
    EXPECT_DOUBLE_EQ(layout.caption.width(), 144);
    // The tile starts at y = 5, so taking 5 off the caption's bottom gives the height used, which
    // must equal the size the painter reports for this style.
    EXPECT_DOUBLE_EQ(layout.caption.bottom() - 5, CoverTilePainter::size(CoverTileStyle::collection).height());
    EXPECT_FALSE(CoverTilePainter::layout({}, tileWith(CoverTileContent::idle())).badge);
}

TEST(CoverTilePainterTest, PaintsEveryStateWithoutLeavingThePainterChanged)
{
    QImage target(400, 400, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    const QTransform before = painter.transform();
    for (const CoverTileContent& content : {CoverTileContent::idle(), CoverTileContent::empty(),
                                            CoverTileContent::failed(), CoverTileContent::withImages(images(3))}) {
        CoverTile tile = tileWith(content);
        tile.title = u"A title far too long to fit on one line of the tile"_qs;
        tile.isFullyExported = tile.isSelected = true;
        CoverTilePainter::paint(painter, {0, 0, 200, 260}, tile, QPalette(), CoverTilePainter::kHoverScale, 2);
        // Checked after every tile, so a transform or clip left behind is caught at the state that
        // caused it and cannot carry over into the next one.
        EXPECT_EQ(painter.transform(), before);
        EXPECT_FALSE(painter.hasClipping());
    }
}

} // namespace
} // namespace lv
