/*
 * Renders a delivered image by filling the target and keeping the proportions. The first non-null
 * candidate, pixels before image, is brought to sRGB. It is then drawn centred on a transparent
 * canvas, whose edges do the cropping.
 */
#include "photolibrary/thumbnailimagesource.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

int wholePixels(qreal length)
{
    // A length of 99.2 becomes 100, and zero or a negative length becomes 1.
    return std::max(1, int(std::ceil(length)));
}

std::optional<QImage> sourceImage(const ThumbnailImageSource& source)
{
    for (const auto& candidate : {source.pixels, source.image}) {
        if (candidate && !candidate->isNull())
            return candidate;
    }
    return std::nullopt;
}

QImage inSrgb(QImage image)
{
    const QColorSpace srgb(QColorSpace::SRgb);
    // An image without a valid colour space keeps its values, which are then taken as sRGB.
    if (image.colorSpace().isValid() && image.colorSpace() != srgb)
        image.convertToColorSpace(srgb);
    return image;
}

} // namespace

std::optional<QImage> ThumbnailImageSource::render(QSizeF targetSize) const
{
    auto found = sourceImage(*this);
    if (!found || !std::isfinite(targetSize.width()) || !std::isfinite(targetSize.height()))
        return std::nullopt;
    const QImage source = inSrgb(std::move(*found));
    QImage target(wholePixels(targetSize.width()), wholePixels(targetSize.height()),
                  QImage::Format_RGBA8888_Premultiplied);
    if (target.isNull())
        return std::nullopt;
    target.setColorSpace(QColorSpace(QColorSpace::SRgb));
    target.fill(Qt::transparent);
    // The larger ratio covers both sides: a 400 × 200 source in a 100 × 100 target scales by 0.5
    // to 200 × 100, and the rectangle starts at x = -50.
    const qreal scale = std::max(qreal(target.width()) / source.width(), qreal(target.height()) / source.height());
    const QSizeF drawn(source.width() * scale, source.height() * scale);
    const QRectF rect(QPointF((target.width() - drawn.width()) * 0.5, (target.height() - drawn.height()) * 0.5), drawn);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, source);
    painter.end();
    return target;
}

} // namespace lv
