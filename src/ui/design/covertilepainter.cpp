/*
 * Turns a cover tile into rectangles with layout(), then draws from those. paint() applies the
 * hover scale and draws the cover, badge, ring and two text lines in that order. Mosaics and
 * badges go through drawComposed(), which paints them into a picture of the exact device size,
 * keeps it in QPixmapCache and copies it on later frames; other covers are drawn directly. Cached
 * pictures are found by key, so whatever changes their look must be part of the key.
 */
#include "ui/design/covertilepainter.h"

#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/design/typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace lv {

namespace {

const QString kFailedTooltip = QStringLiteral("Couldn't load preview");

qreal lineHeight(Typography::Style style)
{
    return QFontMetricsF(Typography::font(style)).height();
}

QRectF centred(const QRectF& area, qreal side)
{
    return QRectF(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
}

// One image takes the whole cover. Two or more give a 2 by 2 grid filled row by row: index % 2 is
// the column, index / 2 the row. Three images fill cells 0 to 2, and cell 3 at the bottom right
// has no image and gets the placeholder colour.
QList<CoverTilePainter::Cell> mosaicCells(const QRectF& cover, const CoverTileGeometry& geometry, qsizetype images)
{
    if (images == 0)
        return {};
    if (images == 1)
        return {{cover, 0}};
    QList<CoverTilePainter::Cell> cells;
    const qreal step = geometry.cellSide + CoverTileGeometry::kGap;
    for (qsizetype index = 0; index < 4; ++index) {
        const QRectF rect(cover.left() + (index % 2) * step, cover.top() + (index / 2) * step, geometry.cellSide,
                          geometry.cellSide);
        cells.append({rect, index < images ? std::optional<qsizetype>(index) : std::nullopt});
    }
    return cells;
}

// The folder check comes first, so a folder shows its symbol whatever its content is. Fields not
// set here keep their defaults, which drawCover() relies on: an empty symbol string means no
// symbol, an empty cell list no mosaic.
void coverKind(CoverTilePainter::Layout& layout, const CoverTile& tile, const CoverTileGeometry& geometry)
{
    using Kind = CoverTileContent::Kind;
    if (tile.isFolder) {
        layout.kind = CoverTilePainter::Cover::folderSymbol;
        layout.symbol = QStringLiteral("folder.fill");
        layout.symbolRect = centred(layout.cover, CoverTilePainter::kFolderSymbolSize);
        return;
    }
    switch (tile.content.kind) {
    case Kind::idle:
    case Kind::loading:
        layout.kind = CoverTilePainter::Cover::loadingPlaceholder;
        return;
    case Kind::empty:
        layout.kind = CoverTilePainter::Cover::emptySymbol;
        layout.symbol = QStringLiteral("photo.on.rectangle.angled");
        layout.symbolRect = centred(layout.cover, CoverTilePainter::kEmptySymbolSize);
        return;
    case Kind::failed:
        layout.kind = CoverTilePainter::Cover::failedSymbol;
        layout.symbol = QStringLiteral("exclamationmark.triangle");
        layout.symbolRect = centred(layout.cover, lineHeight(Typography::Style::body));
        layout.tooltip = kFailedTooltip;
        return;
    case Kind::images:
        layout.kind = CoverTilePainter::Cover::mosaic;
        layout.cells = mosaicCells(layout.cover, geometry, std::min<qsizetype>(tile.content.images.size(), 4));
        return;
    }
}

// Fills the target with the middle of the image at the target's aspect ratio.
void drawAspectFill(QPainter& painter, const QRectF& target, const QImage& image)
{
    if (image.isNull())
        return;
    // The smaller ratio gives the largest crop that still fits in the image. For a 400x300 image
    // in a 100x100 target, min(4, 3) = 3, so the crop is 300x300 and starts at (50, 0).
    const qreal factor = std::min(image.width() / target.width(), image.height() / target.height());
    const QSizeF crop = target.size() * factor;
    const QRectF from(QPointF((image.width() - crop.width()) / 2, (image.height() - crop.height()) / 2), crop);
    painter.drawImage(target, image, from);
}

void paintSymbol(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& colour, qreal ratio)
{
    painter.drawPixmap(rect, Icons::pixmap(symbol, qRound(rect.width()), colour, ratio), {});
}

// `layout` must have been made from the same `tile`, since its cells index into
// tile.content.images.
void drawCover(QPainter& painter, const CoverTilePainter::Layout& layout, const CoverTile& tile,
               const QPalette& palette, qreal ratio)
{
    const CoverTileGeometry geometry = CoverTileGeometry::of(tile.style);
    QPainterPath clip;
    clip.addRoundedRect(layout.cover, geometry.cornerRadius, geometry.cornerRadius);
    painter.save();
    painter.setClipPath(clip);
    const QColor secondary = LvPalette::secondary(palette);
    if (layout.kind == CoverTilePainter::Cover::folderSymbol) {
        painter.fillRect(layout.cover, LvPalette::withOpacity(secondary, 0.12));
    } else {
        painter.fillRect(layout.cover, LvPalette::withOpacity(Qt::gray, 0.15));
        if (layout.kind == CoverTilePainter::Cover::loadingPlaceholder)
            painter.fillRect(layout.cover, LvPalette::withOpacity(Qt::gray, 0.2));
    }
    for (const CoverTilePainter::Cell& cell : layout.cells) {
        if (cell.image)
            drawAspectFill(painter, cell.rect, tile.content.images[*cell.image]);
        else
            painter.fillRect(cell.rect, LvPalette::withOpacity(secondary, 0.18));
    }
    if (!layout.symbol.isEmpty())
        paintSymbol(painter, layout.symbol, layout.symbolRect, secondary, ratio);
    painter.restore();
}

// Draws a picture composed at exactly `pixels` (device pixels) onto them: no
// filtering, so the raster engine copies it in one pass instead of resampling it
// in pieces on its worker threads.
void blitAtDevicePixels(QPainter& painter, const QRect& pixels, const QPixmap& picture)
{
    painter.save();
    // With the painter's own transform gone, the device transform holds just the device's scale
    // and offset. Its inverse turns device pixels into the coordinates drawPixmap() takes.
    painter.resetTransform();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawPixmap(painter.deviceTransform().inverted().mapRect(QRectF(pixels)), picture, QRectF(picture.rect()));
    painter.restore();
}

// Where `rect` lands on the device, on whole pixels; none when the painter rotates or shears.
std::optional<QRect> devicePixels(const QPainter& painter, const QRectF& rect)
{
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale)
        return std::nullopt;
    const QRectF mapped = transform.mapRect(rect);
    // Width and height are rounded by themselves, not from rounded edges, so the pixel size does
    // not depend on the tile's position and a scrolled tile finds the same cached picture. A cover
    // 180 wide at scale 1.02 and ratio 1 maps to 183.6 and becomes 184.
    return QRect(qRound(mapped.left()), qRound(mapped.top()), qRound(mapped.width()), qRound(mapped.height()));
}

// A picture of `pixels` device pixels showing what `draw` paints into `rect`,
// composed once per key and size and kept in the pixmap cache.
template<typename Draw>
QPixmap composed(const QString& key, const QRectF& rect, QSize pixels, qreal ratio, Draw draw)
{
    const QString sizedKey = key + QStringLiteral(":%1x%2").arg(pixels.width()).arg(pixels.height());
    QPixmap picture;
    if (QPixmapCache::find(sizedKey, &picture))
        return picture;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The image's device pixel ratio already scales the painter, so its logical width is pixels /
    // ratio. This scale makes `rect` fill the image exactly despite the rounding: 180 wide at
    // hover 1.02 and ratio 2 is 367.2, rounded to 367, and 367 / 2 / 180 is about 1.0194. The
    // translation below acts on points first and brings the corner of `rect` to the origin.
    painter.scale(pixels.width() / ratio / rect.width(), pixels.height() / ratio / rect.height());
    painter.translate(-rect.topLeft());
    draw(painter);
    // The painter must let go of the image before it is moved into the pixmap.
    painter.end();
    picture = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(sizedKey, picture);
    return picture;
}

// Draws what `draw` paints into `rect` from a picture composed at the rectangle's
// device size: scaling the pictures under a rounded clip, or filling antialiased
// ellipses, is most of a tile's cost, and a frame repaints the same tiles again and
// again, at rest or at the hover scale.
template<typename Draw>
void drawComposed(QPainter& painter, const QString& key, const QRectF& rect, qreal ratio, Draw draw)
{
    const std::optional<QRect> pixels = devicePixels(painter, rect);
    // Under rotation or shear there is no upright pixel rectangle to copy to, so this paints
    // directly, without the cache.
    if (!pixels) {
        draw(painter);
        return;
    }
    if (pixels->isEmpty())
        return;
    blitAtDevicePixels(painter, *pixels, composed(key, rect, pixels->size(), ratio, draw));
}

// Names what the look of a mosaic depends on: the style, which sets cell side and corner radius,
// the placeholder colour, the number of cells, and each image's cacheKey(), which changes when its
// pixels do. The position is left out because composed() moves the rectangle to the origin.
QString mosaicKey(const CoverTilePainter::Layout& layout, const CoverTile& tile, const QPalette& palette)
{
    QString key = QStringLiteral("lv-cover:%1:%2:%3")
                      .arg(int(tile.style))
                      .arg(LvPalette::secondary(palette).rgba())
                      .arg(layout.cells.size());
    for (const QImage& image : tile.content.images)
        key += u':' + QString::number(image.cacheKey());
    return key;
}

void paintCover(QPainter& painter, const CoverTilePainter::Layout& layout, const CoverTile& tile,
                const QPalette& palette, qreal ratio)
{
    const auto draw = [&](QPainter& target) { drawCover(target, layout, tile, palette, ratio); };
    if (layout.kind != CoverTilePainter::Cover::mosaic)
        draw(painter);
    else
        drawComposed(painter, mosaicKey(layout, tile, palette), layout.cover, ratio, draw);
}

// The shadow is the badge grown by 0.75 and moved down by 0.5, so it reaches 0.75 to the sides,
// 0.25 above and 1.25 below. The composed rectangle adds 1 at the sides and top and 2 at the
// bottom; with less the shadow would be cut off. A fixed key is enough, as no colour here comes
// from the palette.
void paintBadge(QPainter& painter, const QRectF& badge, qreal ratio)
{
    const auto draw = [&](QPainter& target) {
        target.save();
        target.setPen(Qt::NoPen);
        target.setBrush(LvPalette::withOpacity(Qt::black, 0.25));
        target.drawEllipse(badge.translated(0, 0.5).adjusted(-0.75, -0.75, 0.75, 0.75));
        target.setBrush(Qt::white);
        target.drawEllipse(badge.adjusted(2, 2, -2, -2));
        paintSymbol(target, QStringLiteral("checkmark.circle.fill"), badge, LvPalette::green(), ratio);
        target.restore();
    };
    // With room for the shadow, which reaches past the badge.
    drawComposed(painter, QStringLiteral("lv-cover-badge"), badge.adjusted(-1, -1, 1, 2), ratio, draw);
}

// The pen is centred on the cover's edge, so 1.5 of its 3 units lie outside the cover and need
// room there.
void paintRing(QPainter& painter, const QRectF& cover, qreal radius, const QColor& accent)
{
    QPen pen(accent, CoverTilePainter::kRingWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(cover, radius, radius);
    painter.restore();
}

// Changes the painter's font and pen and leaves it to paint() to restore them.
void paintLine(QPainter& painter, const QRectF& rect, const QString& text, Typography::Style style,
               const QColor& colour)
{
    const QFont font = Typography::font(style);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()));
}

} // namespace

// Uses just the top-left of `rect`; the sizes come from the style and the fonts. The badge is
// placed from the right edge: with a cover ending at x = 180 and a badge 20 wide, it starts at 180
// - 6 - 20 = 154.
CoverTilePainter::Layout CoverTilePainter::layout(const QRectF& rect, const CoverTile& tile)
{
    const CoverTileGeometry geometry = CoverTileGeometry::of(tile.style);
    Layout layout;
    layout.cover = QRectF(rect.topLeft(), QSizeF(geometry.side, geometry.side));
    coverKind(layout, tile, geometry);
    if (tile.isFullyExported) {
        const qreal side = lineHeight(Typography::Style::title3);
        layout.badge = QRectF(layout.cover.right() - kBadgeInset - side, layout.cover.top() + kBadgeInset, side, side);
    }
    layout.ring = tile.isSelected;
    const qreal titleTop = layout.cover.bottom() + CoverTileGeometry::kRowSpacing;
    layout.title = QRectF(rect.left(), titleTop, geometry.side, lineHeight(Typography::Style::body));
    layout.caption = QRectF(rect.left(), layout.title.bottom() + CoverTileGeometry::kRowSpacing, geometry.side,
                            lineHeight(Typography::Style::caption));
    return layout;
}

// Must add up the same rows as layout(), because paint() takes the centre of the hover zoom from
// this size.
QSizeF CoverTilePainter::size(CoverTileStyle style)
{
    const qreal side = CoverTileGeometry::of(style).side;
    return {side, side + 2 * CoverTileGeometry::kRowSpacing + lineHeight(Typography::Style::body)
                      + lineHeight(Typography::Style::caption)};
}

void CoverTilePainter::paint(QPainter& painter, const QRectF& rect, const CoverTile& tile, const QPalette& palette,
                             qreal hoverScale, qreal devicePixelRatio)
{
    const Layout tileLayout = layout(rect, tile);
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (hoverScale != 1) {
        const QPointF centre = QRectF(rect.topLeft(), size(tile.style)).center();
        // The calls act on points in reverse order: the centre goes to the origin, the tile is
        // scaled, and it goes back. On a tile 200 wide the left edge moves from 0 to 100 - 100 *
        // 1.02 = -2, so a hovered tile paints past its rectangle.
        painter.translate(centre);
        painter.scale(hoverScale, hoverScale);
        painter.translate(-centre);
    }
    paintCover(painter, tileLayout, tile, palette, devicePixelRatio);
    if (tileLayout.badge)
        paintBadge(painter, *tileLayout.badge, devicePixelRatio);
    if (tileLayout.ring)
        paintRing(painter, tileLayout.cover, CoverTileGeometry::of(tile.style).cornerRadius, LvPalette::accent(palette));
    paintLine(painter, tileLayout.title, tile.title, Typography::Style::body, LvPalette::primary(palette));
    paintLine(painter, tileLayout.caption, tile.caption, Typography::Style::caption, LvPalette::secondary(palette));
    painter.restore();
}

} // namespace lv
