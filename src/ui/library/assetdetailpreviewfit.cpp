/*
 * Scales a picture to an area in device pixels, keeps the last result and computes where to centre
 * it.
 */
#include "ui/library/assetdetailpreviewfit.h"

#include <QSizeF>

namespace lv {

const QImage& AssetDetailPreviewFit::image(const QImage& picture, QSize area, qreal ratio)
{
    if (picture.cacheKey() == m_pictureKey && area == m_area && ratio == m_ratio)
        return m_fitted;
    m_pictureKey = picture.cacheKey();
    m_area = area;
    m_ratio = ratio;
    // Smaller to fit, never larger than the picture's own pixels.
    QSize pixels = QSizeF(picture.size()).scaled(QSizeF(area) * ratio, Qt::KeepAspectRatio).toSize();
    // At ratio 2 an 800 x 800 area turns 4000 x 3000 into 1600 x 1200, while a 400 x 300 picture
    // keeps its size.
    if (pixels.width() > picture.width() || pixels.height() > picture.height())
        pixels = picture.size();
    // A very thin picture can round to a zero side, hence the 1 x 1 floor.
    m_fitted = picture.scaled(pixels.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_fitted.setDevicePixelRatio(ratio);
    return m_fitted;
}

QPoint AssetDetailPreviewFit::topLeft(const QImage& fitted, QSize area)
{
    // In layout units 1600 x 1200 at ratio 2 is 800 x 600, placed at (0, 100) in an 800 x 800
    // area.
    const QSize size = fitted.deviceIndependentSize().toSize();
    return QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
}

} // namespace lv
