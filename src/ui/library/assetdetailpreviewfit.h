#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

namespace lv {

// The detail's preview scaled down to the area it is drawn in, never past its own
// pixels, made once per picture, area size and pixel ratio: a paint is then a
// blit, not a smooth scale of a 2560 px picture on the main thread.
class AssetDetailPreviewFit {
public:
    // `picture` fitted into `area` with its aspect kept, at `ratio` device pixels a point.
    const QImage& image(const QImage& picture, QSize area, qreal ratio);
    // Where `fitted` goes to sit centred in `area`.
    static QPoint topLeft(const QImage& fitted, QSize area);

private:
    qint64 m_pictureKey = 0;
    QSize m_area;
    qreal m_ratio = 0;
    QImage m_fitted;
};

} // namespace lv
