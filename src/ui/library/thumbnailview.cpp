#include "ui/library/thumbnailview.h"

#include "platform/core/localedateformatter.h"
#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/design/typography.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

constexpr int kDotSide = 8;
constexpr int kDotInset = 6;
constexpr int kDotRing = 2;
constexpr int kBadgeInset = 4;
constexpr int kBadgePadding = 4;
constexpr int kBadgeSymbol = 12;
constexpr qreal kRingWidth = 3;

qreal pixelRatio(const QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// The failed state: the gray square with a warning sign and the Retry control.
void paintFailed(QPainter& painter, const QRect& frame, const QPalette& palette)
{
    QPainterPath rounded;
    rounded.addRoundedRect(frame, ThumbnailView::kCornerRadius, ThumbnailView::kCornerRadius);
    painter.setClipPath(rounded);
    painter.fillRect(frame, LvPalette::withOpacity(QColor(Qt::gray), 0.2));
    const QPixmap warning = Icons::pixmap(QStringLiteral("exclamationmark.triangle"), 16, LvPalette::secondary(palette),
                                          pixelRatio(painter));
    const QRect retry = ThumbnailView::retryRect(frame);
    painter.drawPixmap(QPoint(frame.center().x() - 7, retry.top() - 20), warning);
    painter.setFont(Typography::font(Typography::Style::caption));
    painter.setPen(LvPalette::accent(palette));
    painter.drawText(retry, Qt::AlignCenter, QStringLiteral("Retry"));
}

struct Shape {
    qreal ratio;
    QRgb color;
    int side;
    qreal radius;
    friend bool operator==(const Shape&, const Shape&) = default;
};

size_t qHash(const Shape& shape, size_t seed = 0)
{
    return qHashMulti(seed, shape.ratio, shape.color, shape.side, shape.radius);
}

// A rounded square of one colour (a circle with half its side as radius), drawn
// once per pixel ratio and then blitted: the raster engine splits a clipped or
// antialiased translucent fill into thread-pool jobs and the paint waits for
// them, tile after tile.
const QImage& roundedSquare(qreal ratio, QColor color, int side = ThumbnailView::kSide,
                            qreal radius = ThumbnailView::kCornerRadius)
{
    static QHash<Shape, QImage> drawn;
    QImage& image = drawn[Shape{ratio, color.rgba(), side, radius}];
    if (image.isNull()) {
        image = QImage(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
    }
    return image;
}

// Blits of more than about 96 pixel rows are split by the raster engine into
// thread-pool jobs that the paint waits for; bands of 50 rows stay on the painting thread.
void drawInBands(QPainter& painter, QPoint at, const QImage& image)
{
    constexpr int kBandRows = 50;
    const qreal ratio = image.devicePixelRatio();
    for (int top = 0; top < image.height(); top += kBandRows) {
        const int rows = std::min(kBandRows, image.height() - top);
        painter.drawImage(QRectF(at.x(), at.y() + top / ratio, image.width() / ratio, rows / ratio), image,
                          QRectF(0, top, image.width(), rows));
    }
}

// The picture cropped and scaled to the tile's device pixels without smoothing or
// round corners: a stand-in for its tile image at a small part of its cost. Drawn
// as a blit, since a scaled draw under the paint's clip region takes the raster
// engine's slow path.
QImage quickTileImage(const QImage& picture, qreal ratio)
{
    const QSize pixels = QSize(ThumbnailView::kSide, ThumbnailView::kSide) * ratio;
    const QSize crop = pixels.scaled(picture.size(), Qt::KeepAspectRatio);
    const QRect source(QPoint((picture.width() - crop.width()) / 2, (picture.height() - crop.height()) / 2), crop);
    QImage quick = picture.copy(source).scaled(pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    quick.setDevicePixelRatio(ratio);
    return quick;
}

} // namespace

QImage ThumbnailView::tileImage(const QImage& picture, qreal ratio)
{
    const QSize pixels = QSize(kSide, kSide) * ratio;
    const QImage filled = picture.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect middle(QPoint((filled.width() - pixels.width()) / 2, (filled.height() - pixels.height()) / 2), pixels);
    QImage tile = filled.copy(middle).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    tile.setDevicePixelRatio(ratio);
    QPainter painter(&tile);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    drawInBands(painter, QPoint(0, 0), roundedSquare(ratio, Qt::black));
    return tile;
}

QRect ThumbnailView::pictureRect(const QRect& cell)
{
    return QRect(cell.center().x() + 1 - kSide / 2, cell.center().y() + 1 - kSide / 2, kSide, kSide);
}

QRect ThumbnailView::retryRect(const QRect& cell)
{
    const QRect frame = pictureRect(cell);
    return QRect(frame.left() + 20, frame.center().y() + 2, frame.width() - 40, 18);
}

void ThumbnailView::paint(QPainter& painter, const QRect& cell, const QPalette& palette, const AssetDescriptor& asset,
                          bool isSelected, bool isExported, const Picture& picture)
{
    const QRect frame = pictureRect(cell);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (picture.image && picture.isTileImage)
        drawInBands(painter, frame.topLeft(), *picture.image);
    else if (picture.image)
        drawInBands(painter, frame.topLeft(), quickTileImage(*picture.image, pixelRatio(painter)));
    else if (picture.failed)
        paintFailed(painter, frame, palette);
    else
        drawInBands(painter, frame.topLeft(),
                    roundedSquare(pixelRatio(painter), LvPalette::withOpacity(QColor(Qt::gray), 0.3)));
    if (!isExported) {
        // A light ring keeps the dot apart from a picture of its own colour.
        const int ring = kDotSide + 2 * kDotRing;
        drawInBands(painter, frame.topLeft() + QPoint(kDotInset - kDotRing, kDotInset - kDotRing),
                    roundedSquare(pixelRatio(painter), QColor(255, 255, 255, 230), ring, ring / 2.0));
        const QColor dot = LvPalette::withOpacity(LvPalette::accent(palette), 0.95);
        drawInBands(painter, frame.topLeft() + QPoint(kDotInset, kDotInset),
                    roundedSquare(pixelRatio(painter), dot, kDotSide, kDotSide / 2.0));
    }
    if (asset.mediaType == AssetMediaType::video) {
        const int side = kBadgeSymbol + 2 * kBadgePadding;
        const QRect badge(frame.left() + kBadgeInset, frame.bottom() + 1 - kBadgeInset - side, side, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.6 * 255)));
        painter.drawRoundedRect(badge, kCornerRadius, kCornerRadius);
        painter.drawPixmap(badge.topLeft() + QPoint(kBadgePadding, kBadgePadding),
                           Icons::pixmap(QStringLiteral("video.fill"), kBadgeSymbol, Qt::white, pixelRatio(painter)));
    }
    if (isSelected) {
        painter.setClipping(false);
        painter.setPen(QPen(QColor(0, 122, 255), kRingWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = kRingWidth / 2;
        painter.drawRoundedRect(QRectF(frame).adjusted(inset, inset, -inset, -inset), kCornerRadius, kCornerRadius);
    }
    painter.restore();
}

QString ThumbnailView::accessibleLabel(const AssetDescriptor& asset, bool isExported, bool failed)
{
    static const LocaleDateFormatter longDate(LocaleDateFormatter::Style::longStyle, LocaleDateFormatter::Style::none);
    const bool isVideo = asset.mediaType == AssetMediaType::video;
    QStringList parts{isVideo ? QStringLiteral("Video") : QStringLiteral("Photo")};
    if (asset.creationDate)
        parts << QStringLiteral("from ") + longDate.format(*asset.creationDate, QLocale());
    if (isVideo && asset.duration > 0)
        parts << QStringLiteral("duration %1 seconds").arg(qint64(std::floor(asset.duration + 0.5)));
    parts << (isExported ? QStringLiteral("exported") : QStringLiteral("not yet exported"));
    if (failed)
        parts << QStringLiteral("thumbnail failed to load");
    return parts.join(QStringLiteral(", "));
}

} // namespace lv
